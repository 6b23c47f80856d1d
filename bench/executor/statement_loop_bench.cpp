// The statement loop on the host: the counting loop of
// statement_rate_bench.sh ("Label", "Mathematics", "If", "GoTo Label": four
// statements a pass) run through the whole executor at 10,000, 100,000 and
// 1,000,000 passes. Reports the time a statement takes and the statements
// per second at each size, so that how the cost grows with the passes shows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/number_text.h"
#include "core/script_model.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "executor/statement_executor.h"
#include "tools/lib/setup_description.h"

namespace {

using qiv::Text;

constexpr int kStatementsPerPass = 4;

std::string LoopScript(int64_t passes) {
    return "title = Statement Rate\n"
           "language = English\n"
           "> Set Variable \"I\" \"0\"\n"
           "> Set Variable \"LIMIT\" \"" + std::to_string(passes) + "\"\n"
           "> Label \"LOOP\"\n"
           "> Mathematics \"$I$\" \"1\" \"0\" \"I\"\n"
           "> If \"$LIMIT$\" \"2\" \"$I$\" \"\"\n"
           ">   GoTo Label \"LOOP\"\n"
           "> End\n";
}

void ReadInto(qiv::ScriptModel& model, int64_t passes, std::mt19937_64& random) {
    const std::string script = LoopScript(passes);
    qiv::ParseSetupDescription(
        u"loop.setup", [&](const Text&) { return qiv::TextReader(script); },
        [&] { return qiv::RandomGuidText(random); }, model);
}

void BM_CountingLoop(benchmark::State& state) {
    const int64_t passes = state.range(0);
    std::mt19937_64 random(passes);
    // The executor reads the include information of the process's model;
    // the statements are those of the loop's own model.
    static bool global = false;
    if (!global) {
        ReadInto(qiv::Script(), 1, random);
        global = true;
    }
    auto model = std::make_unique<qiv::ScriptModel>();
    ReadInto(*model, passes, random);
    for (auto _ : state) {
        qiv::StatementExecutor(model->Statements(), {}, u"C:\\support\\setup.msi", true);
        if (qiv::GetVariable(u"I") != qiv::IntToText(passes)) {
            state.SkipWithError("the loop did not count to its limit");
            return;
        }
    }
    const double statements = static_cast<double>(passes * kStatementsPerPass);
    state.counters["statements/s"] = benchmark::Counter(statements, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["us/statement"] = benchmark::Counter(
        statements * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CountingLoop)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
