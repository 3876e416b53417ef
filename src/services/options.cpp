/*
 * Uses the test override in place of the program's own options while one is set, and appends the
 * implied options in both cases, so neither overriding nor clearing drops them.
 */
#include "services/options.hpp"

#include <optional>

#include "engine/engine.hpp"

namespace tavu::options {

namespace {

std::optional<QStringList>& override_args() {
    static std::optional<QStringList> args;
    return args;
}

QStringList& implied_args() {
    static QStringList args;
    return args;
}

}  // namespace

QStringList user_args() {
    return (override_args() ? *override_args() : Engine::user_args()) + implied_args();
}

void add_implied(const QStringList& args) {
    implied_args() += args;
}

void override_for_tests(const QStringList& args) {
    override_args() = args;
}

void clear_override() {
    override_args().reset();
}

}  // namespace tavu::options
