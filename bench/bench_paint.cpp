#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_motif_card.h"
#include "core/widgets/shimmer_loading.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <array>
#include <type_traits>

// One full paint of a widget filling a 1920x1080 window, rendered into an image on the
// offscreen platform. Times are per paint; a frame at 60 Hz leaves 16 ms.
//
// Measured on the shared 8-core build machine under heavy load (CPU time per paint; wall
// times there were two to three times higher):
//   Release, when the sweep was a QGraphicsEffect and the motif was stroked on every paint:
//     placeholders 250-335 ms (typing bubble 0.35 ms); motif card 9-22 ms.
//   Release, shapes painted with the shared sweep brush, motif drawn once per size:
//     placeholders 2.0-4.2 ms (typing bubble 0.2-0.3 ms); motif card 0.5-0.9 ms;
//     first motif paint after a resize 10-35 ms (the drawing itself, once per size).
//   Debug (the painting is in Qt: our code adds little): placeholders 130-200 ms wall time
//     before; after 2.1-3.7 ms CPU (4-8 ms wall), motif card 0.5-0.75 ms, first motif
//     paint after a resize 15-43 ms.
//   Release, the motif's circles and segments rasterised directly (coverage from each
//     pixel's distance to the stroke) instead of QPainter stroking the path, which spent
//     most of its time handing small batches of spans to Qt's painting threads: first motif
//     paint after a resize 10-22 ms before (bearing 15, coin 16.5, barcode 21.6, growth
//     10.4, crates 12.9), 1.3-3.6 ms after (crates the slowest); repaints unchanged, 0.5-0.9 ms.
namespace {

constexpr QSize kFrame(1920, 1080);

void paintLoop(benchmark::State &state, QWidget *widget)
{
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(kFrame);
    widget->show(); // lays the children out
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    widget->render(&image); // one paint first: the target's pages and any caches are warm
    for (auto _ : state) {
        image.fill(Qt::transparent);
        widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void themed(benchmark::State &state)
{
    AppTheme::setCurrentBrightness(state.range(0) ? KivoBrightness::dark : KivoBrightness::light);
}

} // namespace

// The motif card, one per motif, on the dark navy used by the dashboard's cards.
static void BM_PaintMotifCard(benchmark::State &state)
{
    const CardMotif motif = static_cast<CardMotif>(state.range(0));
    KivoMotifCard card(QColor::fromRgba(KivoColors::navy), Qt::white, motif);
    state.SetLabel(std::array{"none", "bearing", "coin", "barcode", "growth", "crates"}[state.range(0)]);
    paintLoop(state, &card);
}
BENCHMARK(BM_PaintMotifCard)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The first paint after the card changed size: the motif is drawn anew each time.
static void BM_PaintMotifCardResized(benchmark::State &state)
{
    const CardMotif motif = static_cast<CardMotif>(state.range(0));
    KivoMotifCard card(QColor::fromRgba(KivoColors::navy), Qt::white, motif);
    state.SetLabel(std::array{"none", "bearing", "coin", "barcode", "growth", "crates"}[state.range(0)]);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.resize(kFrame);
    card.show();
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    card.render(&image);
    int i = 0;
    for (auto _ : state) {
        card.resize(kFrame.width() - (++i & 1), kFrame.height());
        image.fill(Qt::transparent);
        card.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintMotifCardResized)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// Each loading placeholder with its sweep held half way, in the light (0) and dark (1) theme.
template <typename Placeholder> static void BM_PaintPlaceholder(benchmark::State &state)
{
    themed(state);
    Placeholder placeholder;
    if constexpr (std::is_base_of_v<ShimmerWrap, Placeholder>)
        placeholder.freezeAt(0.5);
    else
        placeholder.bars()->freezeAt(0.5);
    paintLoop(state, &placeholder);
}
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, DashboardShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, ProductListShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, ListTileShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, PosShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, AnalyticsShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintPlaceholder, AiTypingShimmer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
