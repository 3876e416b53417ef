# Writes the page bridge script into a C++ source as a byte array (Platform::GLUE).
#   cmake -DIN=web/tavu_platform.js -DOUT=glue.cpp -P embed_glue.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the file readable in a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}"
    "// Generated at build time from web/tavu_platform.js; edit that file instead.\n"
    "#include \"services/platform.hpp\"\n\n"
    "namespace tavu {\n\n"
    "const unsigned char Platform::GLUE[] = {\n    ${bytes}\n};\n"
    "const std::size_t Platform::GLUE_SIZE = ${size};\n\n"
    "}  // namespace tavu\n")
