// The expedition benchmarks: the frame benchmarks draw through OpenGL and report an error
// without a context; the rest need none.
#include "bench_support.hpp"

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv);
}
