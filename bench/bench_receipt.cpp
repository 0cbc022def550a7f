// The receipt PDF built in memory after a sale: an A4 receipt and an 80 mm roll receipt of 30
// lines each, with the standard layout plus identifiers, customer and tax.

#include "features/pos/services/receipt_service.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Fills the same request for either paper size, with fixed text, prices and date, so the two
// benchmarks differ only in the paper set in the layout.
ReceiptRequest thirtyLines(ReceiptPaper paper)
{
    ReceiptRequest r;
    r.currency = KivoCurrency::xaf();
    for (int i = 1; i <= 30; ++i) {
        LocalSaleItem item{};
        item.id = QStringLiteral("line-%1").arg(i);
        item.saleId = QStringLiteral("sale-1");
        item.productId = QStringLiteral("p%1").arg(i);
        item.productName = QStringLiteral("Product number %1 with a fairly long name").arg(i);
        item.quantity = 1 + i % 3;
        item.unitPrice = 1500 * i;
        item.totalPrice = item.quantity * item.unitPrice;
        r.items.append(item);
        r.grandTotal += item.totalPrice;
        // Six of the 30 lines get an identifier, keyed by product id; adding 1000 keeps the suffix
        // at four digits, so p5 ends in 1005.
        if (i % 5 == 0)
            r.itemIdentifiers.insert(item.productId, QStringLiteral("35678910456%1").arg(1000 + i));
    }
    r.languageCode = QStringLiteral("fr");
    r.receiptNumber = QStringLiteral("KIVO-20250305-0042");
    r.recordedAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    r.saleId = QStringLiteral("3f2b9c4e-8d1a-4b6f-9e2d-7a5c1b0e4f93");
    r.storeName = QStringLiteral("Chez Amina Electronics");
    r.storeLocation = QStringLiteral("Akwa, Douala");
    r.storePhone = QStringLiteral("+237 6 99 12 34 56");
    r.customerName = QStringLiteral("Jean-Paul Mbarga");
    r.taxPercent = 19.25;
    QList<ReceiptBlock> blocks = ReceiptTemplate::standard().blocks();
    // Inserting at index 4 needs at least four blocks in the standard layout.
    blocks.insert(4, ReceiptBlock::itemIdentifiers);
    r.layout = ReceiptTemplate::standard().copyWith({.blocks = blocks, .paper = paper});
    return r;
}

void buildReceipt(benchmark::State &state, ReceiptPaper paper)
{
    // Request and service are built before the loop, so their setup is not timed.
    const ReceiptRequest request = thirtyLines(paper);
    ReceiptService service;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = service.buildReceipt(request);
        bytes = pdf.size();
        // Keeps the compiler from discarding the unused PDF.
        benchmark::DoNotOptimize(pdf.data());
    }
    // Reports the size from the last iteration, not a sum.
    state.counters["pdf_bytes"] = double(bytes);
}

void BM_ReceiptA4_30Lines(benchmark::State &state)
{
    buildReceipt(state, ReceiptPaper::a4);
}
void BM_ReceiptRoll80_30Lines(benchmark::State &state)
{
    buildReceipt(state, ReceiptPaper::mm80);
}

} // namespace

BENCHMARK(BM_ReceiptA4_30Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptRoll80_30Lines)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede the QGuiApplication constructor, which loads the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
