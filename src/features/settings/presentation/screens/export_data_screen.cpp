#include "features/settings/presentation/screens/export_data_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

class ExportStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Export your data", "Exporter vos données"); }
    QString intro() const
    {
        return t("Everything in your account, in the format you need.",
                 "Tout votre compte, au format qu'il vous faut.");
    }
    QString choose() const { return t("Choose a format", "Choisissez un format").toUpper(); }
    QString formatName(ExportFormat f) const
    {
        switch (f) {
        case ExportFormat::Pdf:
            return t("PDF report", "Rapport PDF");
        case ExportFormat::Excel:
            return t("Excel workbook", "Classeur Excel");
        case ExportFormat::Csv:
            return t("CSV file", "Fichier CSV");
        }
        return {};
    }
    QString formatDescription(ExportFormat f) const
    {
        switch (f) {
        case ExportFormat::Pdf:
            return t("Printable and easy to read. Good for sharing.", "Imprimable et facile à lire. Idéal à partager.");
        case ExportFormat::Excel:
            return t("One sheet per table. Sort and total it yourself.",
                     "Une feuille par table. Triez et totalisez vous-même.");
        case ExportFormat::Csv:
            return t("Opens in any spreadsheet app.", "S'ouvre dans n'importe quel tableur.");
        }
        return {};
    }
    QString includes() const
    {
        return t("What's included", "Ce qui est inclus") + u'\n' +
               t("Profile, stores, products, customers, sales, credits, IOUs and expenses.",
                 "Profil, boutiques, produits, clients, ventes, crédits, bons et dépenses.");
    }
    QString stage(ExportStage s) const
    {
        switch (s) {
        case ExportStage::Fetching:
            return t("Collecting your data…", "Collecte de vos données…");
        case ExportStage::Building:
            return t("Building the file…", "Création du fichier…");
        case ExportStage::Writing:
            return t("Saving…", "Enregistrement…");
        case ExportStage::Done:
            return t("Ready", "Prêt");
        }
        return {};
    }
    QString ready() const { return t("Your export is ready", "Votre export est prêt"); }
    QString exportLabel() const { return t("Export", "Exporter"); }
    QString shareLabel() const { return t("Share file", "Partager le fichier"); }
    QString another() const { return t("Export another format", "Exporter un autre format"); }
    QString failed() const
    {
        return t("Could not export your data. Please try again.",
                 "Impossible d'exporter vos données. Veuillez réessayer.");
    }
    QString dialogTitle() const { return t("Kivo, my data export", "Kivo, export de mes données"); }
    QString saved() const { return t("Export saved", "Exportation enregistrée"); }
};

const QList<ExportFormat> kFormats{ExportFormat::Pdf, ExportFormat::Excel, ExportFormat::Csv};

} // namespace

QString ExportDataScreen::readableSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 KB").arg(std::llround(double(bytes) / 1024.0));
}

ExportDataScreen::ExportDataScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    Column column = makeColumn(560);
    m_intro = kivoLabel(AppTextStyles::bodySmall(QColor(0x9C, 0xA3, 0xAF)));
    m_intro->setWordWrap(true);
    m_choose = kivoLabel(AppTextStyles::labelSmall(QColor(0x9C, 0xA3, 0xAF)));
    column.layout->addSpacing(10);
    column.layout->addWidget(m_intro);
    column.layout->addSpacing(22);
    column.layout->addWidget(m_choose);
    column.layout->addSpacing(12);
    for (const ExportFormat f : kFormats) {
        auto *tile = new QPushButton;
        tile->setObjectName(QStringLiteral("format_") + DataExport::extension(f));
        tile->setCheckable(true);
        tile->setMinimumHeight(64);
        tile->setCursor(Qt::PointingHandCursor);
        connect(tile, &QPushButton::clicked, this, [this, f] {
            KivoHaptics::selectionClick();
            selectFormat(f);
        });
        column.layout->addWidget(tile);
        column.layout->addSpacing(10);
        m_tiles << tile;
    }
    m_includes = kivoLabel(AppTextStyles::bodySmall());
    m_includes->setWordWrap(true);
    column.layout->addWidget(m_includes);
    column.layout->addSpacing(24);
    m_status = kivoLabel(AppTextStyles::bodySmall(), std::nullopt, QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    column.layout->addWidget(m_status);
    column.layout->addWidget(m_bar);
    column.layout->addSpacing(20);
    m_export = new KivoButton(QString(), [this] {
        if (!m_busy)
            Guarded::startDetached(run());
    });
    m_export->setObjectName(QStringLiteral("export"));
    m_share = new KivoButton(QString(), [this] { Guarded::startDetached(share()); });
    m_share->setObjectName(QStringLiteral("share"));
    m_another = new QPushButton;
    m_another->setObjectName(QStringLiteral("another"));
    m_another->setFlat(true);
    connect(m_another, &QPushButton::clicked, this, [this] {
        m_file.clear();
        refresh();
    });
    column.layout->addWidget(m_export);
    column.layout->addWidget(m_share);
    column.layout->addSpacing(10);
    column.layout->addWidget(m_another);
    column.layout->addStretch(1);
    setBody(column.root);
    retranslate();
}

QPushButton *ExportDataScreen::tile(ExportFormat format) const
{
    return m_tiles.value(int(kFormats.indexOf(format)));
}

void ExportDataScreen::selectFormat(ExportFormat format)
{
    if (m_busy)
        return;
    m_format = format;
    m_file.clear();
    refresh();
}

void ExportDataScreen::retranslate()
{
    const ExportStrings s(l10nOf(this));
    setTitle(s.title());
    m_intro->setText(s.intro());
    m_choose->setText(s.choose());
    for (int i = 0; i < kFormats.size(); ++i)
        m_tiles[i]->setText(s.formatName(kFormats[i]) + u'\n' + s.formatDescription(kFormats[i]));
    m_includes->setText(s.includes());
    m_export->setLabel(s.exportLabel());
    m_share->setLabel(s.shareLabel());
    m_another->setText(s.another());
    refresh();
}

QString ExportDataScreen::statusText() const
{
    return m_status->isVisible() ? m_status->text() : QString();
}

QString ExportDataScreen::errorText() const
{
    return m_error;
}

void ExportDataScreen::refresh()
{
    const ExportStrings s(l10nOf(this));
    for (int i = 0; i < kFormats.size(); ++i) {
        m_tiles[i]->setChecked(kFormats[i] == m_format);
        m_tiles[i]->setEnabled(!m_busy);
    }
    QString status;
    QString colour;
    if (!m_error.isEmpty()) {
        status = m_error;
        colour = QColor::fromRgba(KivoColors::failure).name();
    } else if (!m_file.isEmpty()) {
        status =
            s.ready() + u'\n' + readableSize(QFileInfo(m_file).size()) + QStringLiteral(" · ") + s.formatName(m_format);
    } else if (m_progress) {
        status = s.stage(m_progress->stage) + QStringLiteral("  %1%").arg(std::lround(m_progress->fraction * 100));
    }
    m_status->setText(status);
    m_status->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour));
    m_status->setVisible(!status.isEmpty());
    m_bar->setVisible(m_progress.has_value() && m_error.isEmpty() && m_file.isEmpty());
    if (m_progress)
        m_bar->setValue(int(std::lround(m_progress->fraction * 100)));
    const bool written = !m_file.isEmpty();
    m_export->setVisible(!written);
    m_export->setLoading(m_busy);
    m_share->setVisible(written);
    m_another->setVisible(written);
}

QCoro::Task<> ExportDataScreen::run()
{
    KivoHaptics::mediumImpact();
    m_busy = true;
    m_error.clear();
    m_file.clear();
    m_progress = ExportProgress{0.02, ExportStage::Fetching};
    refresh();
    QPointer<ExportDataScreen> self = this;
    const ExportFormat format = m_format;
    const AppLocalizations &l10n = l10nOf(this);
    QString written;
    try {
        auto fetch = m_deps.fetchExport();
        const QJsonObject reply = co_await std::move(fetch);
        if (!self)
            co_return;
        m_progress = ExportProgress{0.1, ExportStage::Building};
        refresh();
        const KivoNumberFormat money = m_deps.moneyFormat ? m_deps.moneyFormat() : KivoNumberFormat{};
        auto build = DataExportService::build(
            m_folder.path(), [reply, &l10n, money] { return DataExport::pdfReport(reply, l10n, money); }, format,
            [self](ExportProgress p) {
                if (self) {
                    self->m_progress = p;
                    self->refresh();
                }
            },
            ExportSchema::buildTables(reply, l10n));
        written = co_await std::move(build);
    } catch (...) {
        if (!self)
            co_return;
        m_busy = false;
        m_progress.reset();
        m_error = ExportStrings(l10nOf(this)).failed();
        refresh();
        co_return;
    }
    if (!self)
        co_return;
    KivoHaptics::heavyImpact();
    m_file = written;
    m_busy = false;
    refresh();
}

QCoro::Task<> ExportDataScreen::share()
{
    if (m_file.isEmpty() || !m_deps.chooseSavePath)
        co_return;
    const ExportStrings s(l10nOf(this));
    QFile source(m_file);
    if (!source.open(QIODevice::ReadOnly))
        co_return;
    const QString path = m_deps.chooseSavePath(s.dialogTitle(), QFileInfo(m_file).fileName());
    if (path.isEmpty())
        co_return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        co_return;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (out.write(chunk) != chunk.size())
            co_return;
    }
    if (out.commit())
        kivoShowSnackBar(this, s.saved());
}
