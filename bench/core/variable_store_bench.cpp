// The variable store against a plain baseline: std::unordered_map with
// upper-cased keys behind a std::mutex, doing the same set, get and $NAME$
// expansion, on stores of 100, 10,000 and 1,000,000 variables, so that how
// the cost of one operation grows with the store shows. Both are
// case-insensitive; lookups use a spelling other than the stored one and
// walk all variables in turn; a set writes the value the variable holds. The store is also asked through slots (names
// resolved once) and through an expansion whose references were found
// once, as the executor asks for a statement's variables.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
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

struct Data {
    std::vector<Text> names;    // as stored: "SETUPVAR_<i>"
    std::vector<Text> lookups;  // the same names in lower case
    std::vector<Text> values;
    Text expandInput;
};

Data MakeData(int count) {
    Data d;
    for (int i = 0; i < count; ++i) {
        d.names.push_back(u"SETUPVAR_" + qiv::IntToText(i));
        d.lookups.push_back(qiv::LowerCase(d.names.back()));
        d.values.push_back(u"C:\\Program Files\\Product " + qiv::IntToText(i * 7));
    }
    auto name = [&](int i) { return d.names[static_cast<size_t>(i % count)]; };
    d.expandInput = u"\"$" + name(17) + u"$\\bin\\app.exe\" /log=\"$" + qiv::LowerCase(name(4242)) +
                    u"$\\setup.log\" /lang=$" + name(count - 1) + u"$ $MISSING_VAR$ /user=$" + name(5) +
                    u"$ /cost=5$ /end";
    return d;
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

// Data, store and baseline of one size, made once.
struct Sized {
    Data data;
    qiv::TVariableManager store{false, true};
    Baseline base;
    std::vector<qiv::TVariableSlot> slots;  // on the lower-case spellings

    explicit Sized(int count) : data(MakeData(count)) {
        for (int i = 0; i < count; ++i) {
            store.SetItem(data.names[i], data.values[i]);
            base.Set(data.names[i], data.values[i]);
        }
        slots.reserve(static_cast<size_t>(count));
        for (const Text& name : data.lookups) slots.emplace_back(store, name);
        // Resolved before they are timed, as a statement's are after its
        // first run.
        for (const qiv::TVariableSlot& slot : slots) store.VariableExists(slot);
    }
};

Sized& Of(int64_t count) {
    static std::map<int64_t, std::unique_ptr<Sized>> made;
    std::unique_ptr<Sized>& sized = made[count];
    if (!sized) sized = std::make_unique<Sized>(static_cast<int>(count));
    return *sized;
}

// Walks the variables in turn: one step an iteration.
template <class Step>
void Walk(benchmark::State& state, Step step) {
    Sized& s = Of(state.range(0));
    const size_t count = s.data.names.size();
    size_t i = 0;
    for (auto _ : state) {
        step(s, i);
        if (++i == count) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Store_Set(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { s.store.SetItem(s.data.lookups[i], s.data.values[i]); });
}

void BM_Store_SetSlot(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { s.store.SetItem(s.slots[i], s.data.values[i]); });
}

void BM_Baseline_Set(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { s.base.Set(s.data.lookups[i], s.data.values[i]); });
}

void BM_Store_Get(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { benchmark::DoNotOptimize(s.store.GetItem(s.data.lookups[i])); });
}

void BM_Store_GetSlot(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { benchmark::DoNotOptimize(s.store.GetItem(s.slots[i])); });
}

void BM_Baseline_Get(benchmark::State& state) {
    Walk(state, [](Sized& s, size_t i) { benchmark::DoNotOptimize(s.base.Get(s.data.lookups[i])); });
}

void BM_Store_Expand(benchmark::State& state) {
    Sized& s = Of(state.range(0));
    if (s.store.Expand(s.data.expandInput) != s.base.Expand(s.data.expandInput)) {
        state.SkipWithError("the store and the baseline expand differently");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(s.store.Expand(s.data.expandInput));
    state.SetItemsProcessed(state.iterations());
}

void BM_Store_ExpandFound(benchmark::State& state) {
    Sized& s = Of(state.range(0));
    const qiv::TExpansion found(s.store, s.data.expandInput);
    if (s.store.Expand(found) != s.base.Expand(s.data.expandInput)) {
        state.SkipWithError("the found references and the baseline expand differently");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(s.store.Expand(found));
    state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_Expand(benchmark::State& state) {
    Sized& s = Of(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(s.base.Expand(s.data.expandInput));
    state.SetItemsProcessed(state.iterations());
}

#define QIV_SIZES ->Arg(100)->Arg(10'000)->Arg(1'000'000)
BENCHMARK(BM_Store_Set) QIV_SIZES;
BENCHMARK(BM_Store_SetSlot) QIV_SIZES;
BENCHMARK(BM_Baseline_Set) QIV_SIZES;
BENCHMARK(BM_Store_Get) QIV_SIZES;
BENCHMARK(BM_Store_GetSlot) QIV_SIZES;
BENCHMARK(BM_Baseline_Get) QIV_SIZES;
BENCHMARK(BM_Store_Expand) QIV_SIZES;
BENCHMARK(BM_Store_ExpandFound) QIV_SIZES;
BENCHMARK(BM_Baseline_Expand) QIV_SIZES;
#undef QIV_SIZES

}  // namespace

BENCHMARK_MAIN();
