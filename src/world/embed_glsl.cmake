# Wraps a GLSL file into a C++ raw string so the shader travels inside the program.
file(READ ${IN} text)
file(WRITE ${OUT} "constexpr const char DIORAMA_GLSL[] = R\"glsl(${text})glsl\";\n")
