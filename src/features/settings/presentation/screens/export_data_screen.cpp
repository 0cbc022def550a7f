/*
 * Lets the user pick a format, fetches the account data, has it written to a file in a temporary
 * folder and copies that file to a place the user picks. The tiles and buttons change a small
 * state (format, busy flag, error, file, progress), and refresh() turns that state into what is
 * shown, so a change to it has to be followed by a refresh(). run() fetches and then builds, and
 * leaves a path in m_file. share() needs that path and does nothing without it. Both are
 * coroutines started detached from the buttons.
 */
#include "features/settings/presentation/screens/export_data_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/kivo_qcolors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pill_bar.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "l10n/app_localizations.h"

#include <QEasingCurve>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

// The screen's wording, with each text given as the English and then the French form. The switches
// have no default case and return an empty string for a value outside the enum.
class ExportStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Export your data", "Exporter vos données"); }
    QString intro() const
    {
        return t("Everything in your account, in the format you need.",
                 "Tout votre compte, au format qu'il vous faut.");
    }
    // The capitals are made here, so both translations are written in normal case: "Choisissez un
    // format" becomes "CHOISISSEZ UN FORMAT".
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
    QString includesTitle() const { return t("What's included", "Ce qui est inclus"); }
    QString includes() const
    {
        return t("Profile, stores, products, customers, sales, credits, IOUs and expenses.",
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

// The order of the tiles on the screen. m_tiles is filled by walking this list, so index i means
// the same format in both; tile(), retranslate() and refresh() rely on that.
const QList<ExportFormat> kFormats{ExportFormat::Pdf, ExportFormat::Excel, ExportFormat::Csv};

// The accent of a format's tile: its icon, border, tint, focus frame and check mark all use it. A
// value outside the enum gets the muted grey.
QColor formatColour(ExportFormat f)
{
    switch (f) {
    case ExportFormat::Pdf:
        return QColor(0xEF, 0x44, 0x44);
    case ExportFormat::Excel:
        return QColor::fromRgba(KivoColors::success);
    case ExportFormat::Csv:
        return QColor(0x3B, 0x82, 0xF6);
    }
    return KivoQColors::muted;
}

QString formatIcon(ExportFormat f)
{
    switch (f) {
    case ExportFormat::Pdf:
        return QStringLiteral("picture_as_pdf");
    case ExportFormat::Excel:
        return QStringLiteral("table_chart");
    case ExportFormat::Csv:
        return QStringLiteral("description");
    }
    return {};
}

// One format to choose: its coloured icon box, title and description, and a round mark at
// the right, filled with a check when chosen. It fades in and rises into place when first
// shown; a disabled tile is drawn at half opacity.
class FormatTile : public QPushButton {
public:
    // Sets up the two animations before the tile is shown. Both run from 0 to 1 and write into a
    // plain number that paintEvent() reads, so each step just stores the value and asks for a
    // repaint.
    explicit FormatTile(ExportFormat format) : m_format(format)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(76);
        m_mark.setDuration(220);
        // OutBack goes a little past 1 before settling, so the mark briefly grows beyond its 22
        // pixels and springs back.
        m_mark.setEasingCurve(QEasingCurve::OutBack);
        m_mark.setStartValue(0.0);
        m_mark.setEndValue(1.0);
        connect(&m_mark, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_markScale = v.toDouble();
            update();
        });
        m_entrance.setDuration(280);
        m_entrance.setStartValue(0.0);
        m_entrance.setEndValue(1.0);
        connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_shown = v.toDouble();
            update();
        });
        // The running animation is stopped first so that it can't overwrite the value set below.
        // Growing the mark is kept for a visible tile being chosen; a tile checked before it is
        // shown, such as the default Excel one, opens with its full mark, and unchecking drops the
        // mark to 0 at once.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            m_mark.stop();
            if (on && isVisible()) {
                m_mark.start();
            } else {
                m_markScale = on ? 1.0 : 0.0;
                update();
            }
        });
    }

    void setTexts(const QString &title, const QString &description)
    {
        m_title = title;
        m_description = description;
        // The button's own text stays empty because the tile paints its words itself, so a screen
        // reader has to get them from the accessible name and description.
        setAccessibleName(title);
        setAccessibleDescription(description);
        update();
    }
    QString title() const { return m_title; }

protected:
    // Plays the entrance on the first show and not on later ones. m_shown goes to 0 before the
    // animation starts so that the first paint doesn't flash the finished tile.
    void showEvent(QShowEvent *event) override
    {
        QPushButton::showEvent(event);
        if (m_played)
            return;
        m_played = true;
        m_shown = 0;
        m_entrance.start();
    }

    // Draws the whole tile without calling the base class, in layers from back to front: frame,
    // focus frame, icon box, two lines of text, then the mark. The opacity and the shift set at
    // the start apply to all of them.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fades in over the first 240 ms while rising by 8 % of its height over 280 ms.
        const double fade = std::min(1.0, m_shown * 280.0 / 240.0);
        // m_shown runs evenly with time and the curve is applied here, so fade and rise can have
        // different shapes. Halfway, at 140 ms, the fade is 0.5 * 280 / 240 = 0.58.
        const double rise = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_shown);
        p.setOpacity((isEnabled() ? 1.0 : 0.5) * fade);
        // At the start the tile sits 0.08 * 76 = 6.08 pixels low, and it reaches its place when
        // rise gets to 1.
        p.translate(0, (1.0 - rise) * 0.08 * height());

        const QColor colour = formatColour(m_format);
        const KivoThemeData &theme = AppTheme::of(this);
        const bool on = isChecked();
        // One pixel is kept free on each side because the outline is centred on the box's edge: a
        // pen 1.5 wide reaches 0.75 outwards and would be cut off at the widget's border.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(on ? QPen(colour, 1.5)
                    : QPen(theme.isDark() ? QColor(0x37, 0x41, 0x51) : QColor(0xE5, 0xE7, 0xEB), 1));
        p.setBrush(on ? KivoColors::withOpacity(colour, theme.isDark() ? 0.16 : 0.07) : theme.card.color);
        p.drawRoundedRect(box, 14, 14);
        if (AppStyle::showsFocusFrame(this)) {
            p.setPen(QPen(KivoColors::withOpacity(colour, 0.6), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 14, 14);
        }

        const QRectF icon(box.left() + 16, box.center().y() - 21, 42, 42);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(colour, 0.12));
        p.drawRoundedRect(icon, 10, 10);
        KivoIcons::drawMaterial(p, icon.adjusted(9, 9, -9, -9), formatIcon(m_format), colour);

        // The text gets what is left between the icon box and the mark. In a tile 400 wide the box
        // spans 1 to 399, the icon 17 to 59 and the mark 361 to 383, so the text starts at 73 and
        // is 276 wide.
        const QRectF mark(box.right() - 16 - 22, box.center().y() - 11, 22, 22);
        const double textLeft = icon.right() + 14;
        const double textWidth = mark.left() - 12 - textLeft;
        QFont titleFont = AppTextStyles::bodyLarge().withWeight(600).font();
        titleFont.setPixelSize(15);
        const QFont captionFont = AppTextStyles::caption().font();
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF captionMetrics(captionFont);
        // The two lines and the 3 pixel gap are centred as one block, using the fonts' real
        // heights, so a different font keeps the text in the middle.
        const double textHeight = titleMetrics.height() + 3 + captionMetrics.height();
        const double top = box.center().y() - textHeight / 2;
        p.setFont(titleFont);
        p.setPen(theme.textColor);
        // Text that is too wide ends in an ellipsis instead of running under the mark.
        p.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
        p.setFont(captionFont);
        p.setPen(KivoQColors::muted);
        p.drawText(QRectF(textLeft, top + titleMetrics.height() + 3, textWidth, captionMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   captionMetrics.elidedText(m_description, Qt::ElideRight, textWidth));

        if (on) {
            // Disc, check points and pen width share one scale around the mark's centre, so the
            // mark grows as a whole: at 0.5 the disc is 11 wide and the check's pen 1.1. The lower
            // bound keeps the sizes from turning negative.
            const double scale = std::max(0.0, m_markScale);
            const QRectF filled(mark.center().x() - 11 * scale, mark.center().y() - 11 * scale, 22 * scale, 22 * scale);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(filled);
            QPen check(Qt::white, 2.2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(check);
            const QPointF c = mark.center();
            p.drawPolyline(
                QPolygonF({c + QPointF(-5, 0) * scale, c + QPointF(-1.5, 3.5) * scale, c + QPointF(5, -3.5) * scale}));
        } else {
            p.setPen(QPen(theme.isDark() ? QColor(0x4B, 0x55, 0x63) : QColor(0xD1, 0xD5, 0xDB), 1.5));
            p.setBrush(Qt::NoBrush);
            // Moved in by half the pen's width, so the ring's outer edge matches the 22 pixel disc
            // that replaces it when chosen.
            p.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }

private:
    ExportFormat m_format;
    QString m_title;
    QString m_description;
    QVariantAnimation m_mark;
    QVariantAnimation m_entrance;
    // Size of the check mark, 0 for none and 1 for full; it can pass 1 for a moment during the
    // animation.
    double m_markScale = 0;
    // Entrance progress from 0 to 1. It starts at 1, so a tile painted before its first show event
    // appears complete.
    double m_shown = 1;
    bool m_played = false;
};

// A card with a coloured square holding an icon at the left and lines of text beside it.
struct IconCard {
    KivoCard *card = nullptr;
    KivoTint *icon = nullptr;
    QVBoxLayout *lines = nullptr;
};

// Builds the shared shape of the error and done cards. The caller fills the icon box, adds its
// labels to the returned lines layout and puts the card into a layout of its own.
IconCard iconCard(const QString &objectName)
{
    IconCard out;
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    out.icon = new KivoTint;
    out.icon->setFixedSize(36, 36);
    out.icon->setRadius(10);
    out.icon->setAlignment(Qt::AlignCenter);
    row->addWidget(out.icon, 0, Qt::AlignVCenter);
    out.lines = new QVBoxLayout;
    out.lines->setSpacing(2);
    row->addLayout(out.lines, 1);
    out.card = new KivoCard(content);
    out.card->setObjectName(objectName);
    out.card->setPadding(QMargins(14, 14, 14, 14));
    return out;
}

void setIconBox(KivoTint *box, const QString &icon, const QColor &colour)
{
    box->setFill(colour, 0.12);
    box->setPixmap(KivoIcons::material(icon, colour, 20).pixmap(20, 20));
}

} // namespace

// Below 1024 bytes the exact count is shown, from 1048576 one decimal in the locale's number
// style, and in between whole kilobytes, rounded: 1536 bytes give 1.5 and so "2 KB". Just under
// the megabyte limit, 1048575 bytes show as "1024 KB".
QString ExportDataScreen::readableSize(qint64 bytes, const AppLocalizations &l10n)
{
    if (bytes < 1024)
        return l10n.text("%1 B", "%1 o").arg(bytes);
    if (bytes >= 1048576)
        return l10n.text("%1 MB", "%1 Mo").arg(l10n.locale().toString(double(bytes) / 1048576.0, 'f', 1));
    return l10n.text("%1 KB", "%1 Ko").arg(std::llround(double(bytes) / 1024.0));
}

// Creates the widgets without most of their texts, then lets retranslate() fill them in. The
// column runs from intro to tiles, contents card, status cards and buttons.
ExportDataScreen::ExportDataScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    Column column = makeColumn(KivoPage::kFormWidth);
    m_intro = kivoLabel(AppTextStyles::bodySmall(QColor(0x9C, 0xA3, 0xAF)));
    m_intro->setWordWrap(true);
    m_choose = kivoLabel(AppTextStyles::labelSmall(QColor(0x9C, 0xA3, 0xAF)));
    column.layout->addSpacing(10);
    column.layout->addWidget(m_intro);
    column.layout->addSpacing(22);
    column.layout->addWidget(m_choose);
    column.layout->addSpacing(12);
    for (const ExportFormat f : kFormats) {
        auto *tile = new FormatTile(f);
        tile->setObjectName(QStringLiteral("format_") + DataExport::extension(f));
        // Listens to clicked and not toggled: refresh() calls setChecked(), which emits toggled,
        // and would otherwise lead back into selectFormat().
        connect(tile, &QPushButton::clicked, this, [this, f] {
            KivoHaptics::selectionClick();
            selectFormat(f);
        });
        column.layout->addWidget(tile);
        column.layout->addSpacing(10);
        m_tiles << tile;
    }

    auto *includes = new QWidget;
    auto *includesLines = new QVBoxLayout(includes);
    includesLines->setContentsMargins(0, 0, 0, 0);
    includesLines->setSpacing(4);
    m_includesTitle = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("includesTitle"));
    m_includes = kivoLabel(AppTextStyles::bodySmall(KivoQColors::muted), std::nullopt, QStringLiteral("includes"));
    m_includes->setWordWrap(true);
    includesLines->addWidget(m_includesTitle);
    includesLines->addWidget(m_includes);
    auto *includesCard = new KivoCard(includes);
    includesCard->setPadding(QMargins(16, 14, 16, 14));
    column.layout->addWidget(includesCard);
    column.layout->addSpacing(24);

    // The status area.
    const QColor red = QColor::fromRgba(KivoColors::failure);
    IconCard error = iconCard(QStringLiteral("errorCard"));
    error.card->setBorderColor(red);
    setIconBox(error.icon, QStringLiteral("error_outline"), red);
    m_errorText = kivoLabel(AppTextStyles::caption(red), std::nullopt, QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    error.lines->addWidget(m_errorText);
    m_errorCard = error.card;

    const QColor green = QColor::fromRgba(KivoColors::success);
    IconCard done = iconCard(QStringLiteral("doneCard"));
    setIconBox(done.icon, QStringLiteral("check"), green);
    m_doneTitle = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("doneTitle"));
    m_doneDetail = kivoLabel(AppTextStyles::caption(KivoQColors::muted), std::nullopt, QStringLiteral("doneDetail"));
    done.lines->addWidget(m_doneTitle);
    done.lines->addWidget(m_doneDetail);
    m_doneCard = done.card;

    auto *progress = new QWidget;
    auto *progressLines = new QVBoxLayout(progress);
    progressLines->setContentsMargins(0, 0, 0, 0);
    progressLines->setSpacing(12);
    auto *progressHead = new QHBoxLayout;
    m_stage = kivoLabel(AppTextStyles::bodySmall(KivoQColors::muted), std::nullopt, QStringLiteral("stage"));
    m_percent = kivoLabel(AppTextStyles::heading3(QColor::fromRgba(KivoColors::accent)), std::nullopt,
                          QStringLiteral("percent"));
    progressHead->addWidget(m_stage, 1);
    progressHead->addWidget(m_percent);
    progressLines->addLayout(progressHead);
    m_pill = new KivoPillBar;
    progressLines->addWidget(m_pill);
    auto *progressCard = new KivoCard(progress);
    progressCard->setObjectName(QStringLiteral("progressCard"));
    progressCard->setPadding(QMargins(16, 14, 16, 16));
    m_progressCard = progressCard;
    m_progressMotion = new QVariantAnimation(this);
    m_progressMotion->setDuration(340);
    m_progressMotion->setEasingCurve(QEasingCurve::OutCubic);
    // Moves the bar and the percentage from the same value so they agree at each step.
    // m_shownFraction remembers where they are, which lets refresh() start the next move from
    // there.
    connect(m_progressMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownFraction = v.toDouble();
        m_pill->setFraction(m_shownFraction);
        m_percent->setText(QStringLiteral("%1%").arg(std::lround(m_shownFraction * 100)));
    });
    // The three status cards share this place in the column. refresh() shows at most one of them,
    // so they don't stack up.
    column.layout->addWidget(m_errorCard);
    column.layout->addWidget(m_doneCard);
    column.layout->addWidget(m_progressCard);
    column.layout->addSpacing(20);
    m_export = new KivoButton(QString(), [this] {
        // run() doesn't test the busy flag itself, so the check here is what stops a second click
        // from starting an export alongside the first.
        if (!m_busy)
            Guarded::startDetached(run());
    });
    m_export->setObjectName(QStringLiteral("export"));
    m_share = new KivoButton(QString(), [this] { Guarded::startDetached(share()); });
    m_share->setObjectName(QStringLiteral("share"));
    m_another = new QPushButton;
    m_another->setObjectName(QStringLiteral("another"));
    m_another->setFlat(true);
    m_another->setCursor(Qt::PointingHandCursor);
    m_another->setFont(AppTextStyles::label().font());
    AppStyle::mark(m_another, AppStyle::Look::roomyLinkButton);
    connect(m_another, &QPushButton::clicked, this, [this] {
        m_file.clear();
        m_progress.reset(); // a finished export's "Ready" goes with its file
        refresh();
    });
    column.layout->addWidget(m_export);
    column.layout->addWidget(m_share);
    column.layout->addSpacing(10);
    column.layout->addWidget(m_another);
    column.layout->addStretch(1);
    setBody(column.root);
    // Has to come after all widgets exist, since retranslate() and the refresh() it ends with use
    // them without null checks.
    retranslate();
}

// Returns null for a format that isn't in kFormats: indexOf() gives -1 and value() answers an
// index out of range with a default pointer.
QPushButton *ExportDataScreen::tile(ExportFormat format) const
{
    return m_tiles.value(int(kFormats.indexOf(format)));
}

// Ignored while an export runs, so the format stays the one being built. Otherwise the written
// file's path and progress are dropped, because they belong to the earlier choice; the done card
// would else pair the old file's size with the new format's name.
void ExportDataScreen::selectFormat(ExportFormat format)
{
    if (m_busy)
        return;
    m_format = format;
    m_file.clear();
    m_progress.reset();
    refresh();
}

void ExportDataScreen::retranslate()
{
    const ExportStrings s(l10nOf(this));
    setTitle(s.title());
    m_intro->setText(s.intro());
    m_choose->setText(s.choose());
    // The cast holds because the constructor puts nothing but FormatTile objects into m_tiles.
    for (int i = 0; i < kFormats.size(); ++i)
        static_cast<FormatTile *>(m_tiles[i])->setTexts(s.formatName(kFormats[i]), s.formatDescription(kFormats[i]));
    m_includesTitle->setText(s.includesTitle());
    m_includes->setText(s.includes());
    m_doneTitle->setText(s.ready());
    m_export->setLabel(s.exportLabel());
    m_share->setLabel(s.shareLabel());
    m_another->setText(s.another());
    // The stage and the done card's detail are put together in refresh(), so they need it to
    // appear in the new language.
    refresh();
}

// Gives the status area as text, with the same priority as refresh(): error, then written file,
// then progress, else empty. The percentage is the latest reported one, so it can read 10% while
// the bar is still moving there.
QString ExportDataScreen::statusText() const
{
    const ExportStrings s(l10nOf(this));
    if (!m_error.isEmpty())
        return m_error;
    if (!m_file.isEmpty())
        return s.ready() + u'\n' + m_doneDetail->text();
    if (m_progress)
        return s.stage(m_progress->stage) + QStringLiteral("  %1%").arg(std::lround(m_progress->fraction * 100));
    return {};
}

QString ExportDataScreen::errorText() const
{
    return m_error;
}

// Derives what is shown from the state and can be called at any time after construction. An error
// hides a written file, and a written file hides progress, so progress left over from a finished
// export does no harm.
void ExportDataScreen::refresh()
{
    const ExportStrings s(l10nOf(this));
    for (int i = 0; i < kFormats.size(); ++i) {
        // Clicking the chosen tile unchecks it, as it is a checkable button; this sets it back, so
        // one tile stays chosen.
        m_tiles[i]->setChecked(kFormats[i] == m_format);
        m_tiles[i]->setEnabled(!m_busy);
    }
    const bool failed = !m_error.isEmpty();
    const bool written = !failed && !m_file.isEmpty();
    const bool working = !failed && !written && m_progress.has_value();
    m_errorText->setText(m_error);
    m_errorCard->setVisible(failed);
    if (written)
        m_doneDetail->setText(readableSize(QFileInfo(m_file).size(), s.localizations()) + QStringLiteral(" · ") +
                              s.formatName(m_format));
    m_doneCard->setVisible(written);
    m_progressCard->setVisible(working);
    if (working) {
        m_stage->setText(s.stage(m_progress->stage));
        const double target = m_progress->fraction;
        if (!m_progressCard->isVisibleTo(this) || std::abs(target - m_shownFraction) < 1e-9) {
            m_progressMotion->stop();
            m_shownFraction = target;
            m_pill->setFraction(target);
            m_percent->setText(QStringLiteral("%1%").arg(std::lround(target * 100)));
        } else {
            m_progressMotion->stop();
            // Starts from the fraction now on show, not from the previous target. If 0.1 arrives
            // while the bar is at 0.015 on its way to 0.02, it goes on from 0.015 without a jump.
            m_progressMotion->setStartValue(m_shownFraction);
            m_progressMotion->setEndValue(target);
            m_progressMotion->start();
        }
    } else {
        m_progressMotion->stop();
        // Back to 0, so the next export's bar doesn't begin where the last one ended.
        m_shownFraction = 0;
    }
    // After a failure nothing counts as written, so the export button stays and serves as the
    // retry.
    m_export->setVisible(!written);
    m_export->setLoading(m_busy);
    m_share->setVisible(written);
    m_another->setVisible(written);
}

// Runs one export: fetch the reply, build the file, publish its path. Old results are cleared and
// the busy flag set before the first wait, so the tiles are already disabled while the coroutine
// is suspended.
QCoro::Task<> ExportDataScreen::run()
{
    KivoHaptics::mediumImpact();
    m_busy = true;
    m_error.clear();
    m_file.clear();
    m_progress = ExportProgress{0.02, ExportStage::Fetching};
    refresh();
    // The screen can be destroyed while the coroutine waits. This pointer then becomes null, and
    // it is tested after each wait before a member is touched.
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
        // The money format is optional; without the function a default one is used.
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
    // File and busy flag are both set before refresh(), so the screen goes straight from the
    // progress card to the done card with its share button.
    m_file = written;
    m_busy = false;
    refresh();
}

// Copies the written file to the path from the save dialog and leaves the original in place, so it
// can be saved again. A cancelled dialog gives an empty path and ends here without a message.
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
    // QSaveFile writes to a temporary file and replaces the target on commit(). Returning early
    // after a short write throws the partial copy away and leaves a file already at that path as
    // it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        co_return;
    while (!source.atEnd()) {
        // Reads 65536 bytes at a time so that a large export isn't held in memory whole: 150000
        // bytes go over as 65536, 65536 and 18928.
        const QByteArray chunk = source.read(1 << 16);
        if (out.write(chunk) != chunk.size())
            co_return;
    }
    // The message waits for commit(), because buffered data can still fail to reach the disk after
    // the last write() succeeded.
    if (out.commit())
        kivoShowSnackBar(this, s.saved(), KivoSnack::success);
}
