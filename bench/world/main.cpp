// The world benchmarks: meshing and picking need no GPU; the frame benchmark draws through
// OpenGL and reports an error without a context.
#include "bench_support.hpp"

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv);
}
