// Formatting runs for every amount a list or the cart shows; these keep it cheap.
#include "core/utils/currency.h"
#include "core/utils/money_input.h"
#include "core/utils/phone_number.h"

#include <benchmark/benchmark.h>

// Times one formatting or parsing call per pass, for amounts, typed money and phone numbers. Each
// result goes through DoNotOptimize, so the compiler cannot drop a call whose value is otherwise
// unused. The two currency loops change their amount on every pass, while the two parsing loops
// repeat one fixed text.
static void BM_FormatXaf(benchmark::State &state)
{
    const KivoCurrency &xaf = KivoCurrency::xaf();
    qint64 amount = 1234567;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xaf.format(amount));
        ++amount;
    }
}
BENCHMARK(BM_FormatXaf);

static void BM_FormatCompactUsd(benchmark::State &state)
{
    // Looked up before the loop, so that the search by code is not part of the measured time.
    const KivoCurrency &usd = KivoCurrency::forCode(QStringLiteral("USD"));
    qint64 amount = 987654321;
    for (auto _ : state) {
        benchmark::DoNotOptimize(usd.format(amount, true));
        amount += 7;
    }
}
BENCHMARK(BM_FormatCompactUsd);

static void BM_ParseMoneyInput(benchmark::State &state)
{
    const QString typed = QStringLiteral("1.250.000,50");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMoneyInput(typed));
}
BENCHMARK(BM_ParseMoneyInput);

static void BM_PhoneNational(benchmark::State &state)
{
    const QString dial = QStringLiteral("+237"), typed = QStringLiteral("+237 6 99 12 34 56");
    for (auto _ : state)
        benchmark::DoNotOptimize(PhoneNumber::national(dial, typed));
}
BENCHMARK(BM_PhoneNational);

BENCHMARK_MAIN();
