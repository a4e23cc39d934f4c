// The input is a metric expression. A parse either fails with a message or
// gives code that evaluates: with every name known the value is known; with
// some names waiting, what the result waits for is among them.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "metrics/metric_expr.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Knows every name, or only those of even length; a known value is the
// name's length, so that some are 0.
class Resolver : public orzu::metric::Resolver {
public:
    explicit Resolver(bool all) : all_(all) {}
    std::set<std::string> waited;

    orzu::metric::Operand answer(const std::string& name) {
        if (all_ || name.size() % 2 == 0) {
            return orzu::metric::Operand::of(static_cast<double>(name.size() % 3));
        }
        waited.insert(name);
        return orzu::metric::Operand::waiting_for(name);
    }
    orzu::metric::Operand identifier(const std::string& name) override { return answer(name); }
    orzu::metric::Operand literal(const std::string& name) override { return answer(name); }
    orzu::metric::Operand source_count(const std::string& name) override { return answer(name); }
    orzu::metric::Operand has_event(const std::string& name) override { return answer(name); }
    orzu::metric::Operand cpuid_matches(const std::string& name) override { return answer(name); }

private:
    bool all_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orzu::metric::Expression e;
    std::string error;
    if (!e.parse(text, error)) {
        require(!error.empty() && e.names().empty());
        return 0;
    }
    require(error.empty());
    Resolver everything(true);
    const orzu::metric::Result full = e.evaluate(everything);
    require(full.ok ? full.known && full.needs.empty() : !full.error.empty());

    Resolver some(false);
    const orzu::metric::Result partial = e.evaluate(some);
    require(partial.ok || !partial.error.empty());
    if (partial.ok) {
        require(partial.known == partial.needs.empty());
        for (const std::string& need : partial.needs) {
            require(some.waited.count(need) == 1);
        }
    }
    return 0;
}
