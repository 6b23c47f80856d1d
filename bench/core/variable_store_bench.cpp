// The variable store against a plain baseline: std::unordered_map with
// upper-cased keys behind a std::mutex, doing the same set, get and $NAME$
// expansion on 10,000 variables. Both are case-insensitive; lookups use a
// spelling other than the stored one.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/case_map.h"
#include "core/text.h"
#include "core/variable_manager.h"

namespace {

using qiv::Text;
using qiv::TextView;

constexpr int kVariables = 10'000;

struct Data {
    std::vector<Text> names;    // as stored: "SETUPVAR_<i>"
    std::vector<Text> lookups;  // the same names in lower case
    std::vector<Text> values;
    Text expandInput;
};

const Data& TheData() {
    static const Data data = [] {
        Data d;
        for (int i = 0; i < kVariables; ++i) {
            d.names.push_back(u"SETUPVAR_" + qiv::IntToText(i));
            d.lookups.push_back(qiv::LowerCase(d.names.back()));
            d.values.push_back(u"C:\\Program Files\\Product\\Folder " + qiv::IntToText(i * 7));
        }
        d.expandInput =
            u"\"$SETUPVAR_17$\\bin\\app.exe\" /log=\"$setupvar_4242$\\setup.log\" "
            u"/lang=$SETUPVAR_9999$ $MISSING_VAR$ /user=$SetupVar_5$ /cost=5$ /end";
        return d;
    }();
    return data;
}

// The baseline, written plainly.
class Baseline {
public:
    void Set(TextView name, TextView value) {
        std::lock_guard<std::mutex> g(lock_);
        map_[qiv::UpperCase(name)].assign(value);
    }
    Text Get(TextView name) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = map_.find(qiv::UpperCase(name));
        return it != map_.end() ? it->second : Text();
    }
    bool TryGet(TextView name, Text& value) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = map_.find(qiv::UpperCase(name));
        if (it == map_.end()) return false;
        value = it->second;
        return true;
    }
    // The same reference scan as the store: replace in place, resume at
    // the inserted value, a missing name's closing "$" opens the next one.
    Text Expand(TextView text) {
        Text result(text);
        size_t p = 0;
        Text value;
        for (;;) {
            const size_t open = result.find(u'$', p);
            if (open == Text::npos) break;
            p = open;
            const size_t close = result.find(u'$', open + 1);
            const Text name = close == Text::npos ? Text() : result.substr(open + 1, close - open - 1);
            if (!name.empty() && TryGet(name, value)) {
                result.replace(open, name.size() + 2, value);
            } else {
                p += name.size() + 1;
            }
        }
        return result;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::u16string, std::u16string> map_;
};

qiv::TVariableManager& Store() {
    static qiv::TVariableManager* store = [] {
        auto* s = new qiv::TVariableManager(false, true);
        const Data& d = TheData();
        for (int i = 0; i < kVariables; ++i) s->SetItem(d.names[i], d.values[i]);
        return s;
    }();
    return *store;
}

Baseline& Base() {
    static Baseline* base = [] {
        auto* b = new Baseline;
        const Data& d = TheData();
        for (int i = 0; i < kVariables; ++i) b->Set(d.names[i], d.values[i]);
        return b;
    }();
    return *base;
}

void BM_Store_Set(benchmark::State& state) {
    const Data& d = TheData();
    auto& store = Store();
    int i = 0;
    for (auto _ : state) {
        store.SetItem(d.lookups[i], d.values[(i + 1) % kVariables]);
        if (++i == kVariables) i = 0;
    }
}

void BM_Baseline_Set(benchmark::State& state) {
    const Data& d = TheData();
    auto& base = Base();
    int i = 0;
    for (auto _ : state) {
        base.Set(d.lookups[i], d.values[(i + 1) % kVariables]);
        if (++i == kVariables) i = 0;
    }
}

void BM_Store_Get(benchmark::State& state) {
    const Data& d = TheData();
    auto& store = Store();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.GetItem(d.lookups[i]));
        if (++i == kVariables) i = 0;
    }
}

void BM_Baseline_Get(benchmark::State& state) {
    const Data& d = TheData();
    auto& base = Base();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base.Get(d.lookups[i]));
        if (++i == kVariables) i = 0;
    }
}

void BM_Store_Expand(benchmark::State& state) {
    const Data& d = TheData();
    auto& store = Store();
    if (store.Expand(d.expandInput) != Base().Expand(d.expandInput)) {
        state.SkipWithError("the store and the baseline expand differently");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(store.Expand(d.expandInput));
}

void BM_Baseline_Expand(benchmark::State& state) {
    const Data& d = TheData();
    auto& base = Base();
    for (auto _ : state) benchmark::DoNotOptimize(base.Expand(d.expandInput));
}

BENCHMARK(BM_Store_Set);
BENCHMARK(BM_Baseline_Set);
BENCHMARK(BM_Store_Get);
BENCHMARK(BM_Baseline_Get);
BENCHMARK(BM_Store_Expand);
BENCHMARK(BM_Baseline_Expand);

}  // namespace

BENCHMARK_MAIN();
