// Instruction count of generateSchemes under callgrind, per evaluated combination.
//
//   valgrind --tool=callgrind --instr-atstart=no grouping_bench 16
//
// Only the measured call is instrumented (a first call warms up lazy binding and Qt's statics).
// The scores hold one quarter among halves, so no split is exact and the search visits every
// combination of the team size. Allocations are counted around the measured call to show that
// they follow the alternatives, not the number of combinations.
#include <valgrind/callgrind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "helpers/grouping_engine.h"

// Every heap block, Qt's containers included (they allocate with malloc, not operator new).
static std::atomic<long> gAllocations{0};
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

static long binomial(int n, int k) {
    long r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 16;
    if (n < 2 || n > 24) {
        std::fprintf(stderr, "entries: 2..24\n");
        return 2;
    }
    QList<SlotEntry> entries;
    for (int i = 0; i < n; ++i) {
        SlotEntry e;
        e.slot = i + 1;
        e.name = QStringLiteral("玩家%1").arg(i + 1);
        e.score = 2.0 + (i * 37 % 17) * 0.5 + (i == 0 ? 0.25 : 0.0);
        e.profileId = 1000 + i;
        entries.append(e);
    }

    QList<TeamScheme> warm = generateSchemes(entries);
    if (warm.isEmpty() || warm.first().diff() == 0.0) {
        std::fprintf(stderr, "fixture found an exact split: the search would stop early\n");
        return 1;
    }

    const long allocBefore = gAllocations.load();
    CALLGRIND_START_INSTRUMENTATION;
    QList<TeamScheme> result = generateSchemes(entries);
    CALLGRIND_STOP_INSTRUMENTATION;
    const long allocations = gAllocations.load() - allocBefore;

    // Every size from n/2 to (n+1)/2 is walked in full when no split is exact.
    long combos = 0;
    for (int k = n / 2; k <= (n + 1) / 2; ++k) combos += binomial(n, k);
    std::printf("entries=%d combinations=%ld schemes=%lld diff=%.4f allocations=%ld\n", n, combos,
                static_cast<long long>(result.size()), result.first().diff(), allocations);
    return 0;
}
