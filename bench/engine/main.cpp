// The engine benchmarks draw through OpenGL; without a context they would time nothing, so
// they refuse to run.
#include "bench_support.hpp"

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv, "tavu_engine_bench");
}
