/*
 * Runs a product import as a page whose whole body is replaced when the state changes: rebuild
 * reads m_busy and m_step and builds the matching widgets from the other members. chooseFile fills
 * m_data and m_mapping, buildPreview turns those into m_rows, commit sends the rows without a
 * blocking issue and keeps m_result and m_undoLeft, and undo works from these two. An action
 * therefore has to change the members first and call rebuild afterwards. The slow actions are
 * coroutines that hold a copy of m_alive and check it after waiting, before they touch the screen
 * again.
 */
#include "features/import/presentation/screens/import_products_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/import/data/product_import_service.h"
#include "features/import/presentation/import_strings.h"
#include "l10n/app_localizations.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <expected>
#include <qcoro/qcorofuture.h>

namespace {

// Upper limit on the skipped rows listed on the result step, so that a large import with many
// refusals does not create a label for every one of them. The total shown above the list is not
// cut.
constexpr int kShownSkipped = 50;

// The failure colour at 6 % opacity, written as #AARRGGBB. The alpha 0.06 becomes 15 of 255, so
// the text starts with "#0f". The HexArgb form is needed because the default form of name() drops
// the alpha and would give a solid red.
QString lightRed()
{
    QColor c = QColor::fromRgba(KivoColors::failure);
    c.setAlphaF(0.06);
    return c.name(QColor::HexArgb);
}

// Builds one line with a coloured dot in front. The label is rich text because of the coloured
// span, so the text is escaped first and a "<" or "&" in it shows as typed. Both values go into
// one arg call, so a "%1" inside the text is not taken for a placeholder.
QLabel *dotLine(const QString &text, const QColor &dot, const QString &name)
{
    auto *label = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, name);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<span style=\"color:%1\">●</span>&nbsp;&nbsp;%2").arg(dot.name(), text.toHtmlEscaped()));
    return label;
}

// A file read into its table, or why it was refused (the parser's code as the reason).
using FileRead = std::expected<SpreadsheetData, Failure>;

// Parses on a thread of the global pool. The lambda captures the bytes and the name by value, so
// it does not depend on the caller's variables; for the QByteArray this only shares the data. Both
// kinds of exception are turned into a Failure here, so the code that awaits the future has just
// one value to test. chooseFile picks its message by the reason text, so the codes have to match
// there.
QFuture<FileRead> readInBackground(const QByteArray &bytes, const QString &name)
{
    return QtConcurrent::run([bytes, name]() -> FileRead {
        try {
            return SpreadsheetParser::parse(bytes, name);
        } catch (const SpreadsheetParseException &e) {
            return std::unexpected(Failure::of(FailureKind::invalidInput, e.code()));
        } catch (...) {
            // Any other exception gets this fixed reason, which chooseFile does not list and
            // therefore reports as an unreadable file.
            return std::unexpected(Failure::of(FailureKind::invalidInput, QStringLiteral("PARSE_FAILED")));
        }
    });
}

// Shows a missing amount as "-", which keeps it apart from a real 0.
QString numberOr(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

} // namespace

ImportProductsScreen::ImportProductsScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("importProductsScreen"));
    rebuild();
}

// Coroutines still waiting hold their own copy of this shared flag, so they can read it after the
// screen is gone. Setting it to false makes them return instead of using a deleted object.
ImportProductsScreen::~ImportProductsScreen()
{
    *m_alive = false;
}

// Takes the language as an argument instead of reading it from a widget, so it works without a
// screen. The switch has no default, which lets the compiler warn when a new field is added
// without a label; a value outside the enum gives an empty text.
QString ImportProductsScreen::fieldLabel(ProductImportField field, bool french)
{
    const ImportStrings s(french ? AppLocalizations::french() : AppLocalizations::english());
    switch (field) {
    case ProductImportField::name:
        return s.fieldName();
    case ProductImportField::costPrice:
        return s.fieldCost();
    case ProductImportField::sellingPrice:
        return s.fieldSelling();
    case ProductImportField::quantity:
        return s.fieldQuantity();
    case ProductImportField::lowStockThreshold:
        return s.fieldLowStock();
    case ProductImportField::category:
        return s.fieldCategory();
    case ProductImportField::unit:
        return s.fieldUnit();
    case ProductImportField::minPrice:
        return s.fieldMinPrice();
    case ProductImportField::imei:
        return s.fieldImei();
    }
    return {};
}

QString ImportProductsScreen::issueLabel(ImportIssue issue, bool french)
{
    const ImportStrings s(french ? AppLocalizations::french() : AppLocalizations::english());
    switch (issue) {
    case ImportIssue::missingName:
        return s.missingName();
    case ImportIssue::invalidCost:
        return s.invalidCost();
    case ImportIssue::invalidSellingPrice:
        return s.invalidSellingPrice();
    case ImportIssue::invalidQuantity:
        return s.invalidQuantity();
    case ImportIssue::invalidMinPrice:
        return s.invalidMinPrice();
    case ImportIssue::invalidImei:
        return s.invalidImei();
    case ImportIssue::duplicateImei:
        return s.duplicateImei();
    case ImportIssue::sellingBelowCost:
        return s.sellingBelowCost();
    case ImportIssue::fractionalQuantity:
        return s.fractionalQuantity();
    // The limit in the message comes from the builder's own constant, so the text follows when
    // that limit is changed.
    case ImportIssue::textTooLong:
        return s.textTooLong(ProductImportBuilder::kMaxTextLength);
    }
    return {};
}

// Translates the reason code of a skipped row in the import result. Five codes share the wording
// of the review step through issueLabel, and "DUPLICATE" has a text of its own. An unknown code is
// returned unchanged, so the user still sees a reason.
QString ImportProductsScreen::skipReasonLabel(const QString &reason, bool french)
{
    if (reason == QLatin1String("MISSING_NAME"))
        return issueLabel(ImportIssue::missingName, french);
    if (reason == QLatin1String("INVALID_COST"))
        return issueLabel(ImportIssue::invalidCost, french);
    if (reason == QLatin1String("INVALID_SELLING_PRICE"))
        return issueLabel(ImportIssue::invalidSellingPrice, french);
    if (reason == QLatin1String("INVALID_QUANTITY"))
        return issueLabel(ImportIssue::invalidQuantity, french);
    if (reason == QLatin1String("TEXT_TOO_LONG"))
        return issueLabel(ImportIssue::textTooLong, french);
    if (reason == QLatin1String("DUPLICATE"))
        return ImportStrings(french ? AppLocalizations::french() : AppLocalizations::english()).alreadyExists();
    return reason;
}

// The header row names nine columns. The second sample leaves its quantity empty, between 2000 and
// the later cells, to show that a product may come without a stock count. Cells left out at the
// end of a line are the last columns, such as the IMEI.
QByteArray ImportProductsScreen::templateBytes()
{
    return "Name,Cost price,Selling price,Quantity,Low stock alert,Category,Unit,Min price,IMEI\n"
           "Rice 5kg,3000,3500,20,5,Food,bag,3200\n"
           "Haircut,0,2000,,,,Service,\n";
}

// Keeps the rows with no issue and those with mere warnings, in file order. The review step counts
// with it and commit sends its result, so the number on the import button is the number of rows
// sent. Both call it afresh, because nothing caches the list.
QList<ParsedProductRow> ImportProductsScreen::validRows() const
{
    QList<ParsedProductRow> valid;
    for (const ParsedProductRow &row : m_rows)
        if (!row.hasBlockingIssue())
            valid.append(row);
    return valid;
}

// Uses the enum value as the position in m_boxes, which holds the boxes in the order of
// kProductImportFields. The two orders must therefore agree. Outside the mapping step the list is
// empty and the answer is null.
QComboBox *ImportProductsScreen::mappingBox(ProductImportField field) const
{
    const auto i = static_cast<qsizetype>(field);
    return i < m_boxes.size() ? m_boxes.at(i) : nullptr;
}

QString ImportProductsScreen::storeName() const
{
    const std::optional<StoreModel> &store = m_deps.session->store();
    return store ? store->name : QString();
}

// An empty text stands for "no current store"; commit and undo test for it before they call the
// service.
QString ImportProductsScreen::storeId() const
{
    return m_deps.session->storeId().value_or(QString());
}

// Without a navigator this does nothing, so the screen stays as it is.
void ImportProductsScreen::close(bool result)
{
    if (m_deps.navigator)
        m_deps.navigator->back(this, result);
}

// The texts are set while the widgets are built, so a change of language needs a full rebuild. The
// step, the mapping, the rows and the mode live in members and survive it.
void ImportProductsScreen::retranslate()
{
    rebuild();
}

void ImportProductsScreen::rebuild()
{
    const ImportStrings s(l10nOf(this));
    setTitle(s.title());
    // These pointers lead to widgets of the body that is about to be replaced. They are cleared
    // first, so that on other steps the accessors give null and not an old widget; the builders
    // fill them again where they apply.
    m_table = nullptr;
    m_boxes.clear();
    m_continue = nullptr;
    // Being busy takes precedence over the step. The loading body replaces the buttons, so the
    // same action cannot be clicked twice, and since m_step is untouched the earlier step comes
    // back once m_busy is false.
    if (m_busy) {
        auto *loading = new KivoLoading(36);
        loading->setObjectName(QStringLiteral("importBusy"));
        setBody(loading);
        return;
    }
    switch (m_step) {
    case Step::intro:
        setBody(buildIntro());
        break;
    case Step::mapping:
        setBody(buildMapping());
        break;
    case Step::preview:
        setBody(buildPreviewStep());
        break;
    case Step::result:
        setBody(buildResult());
        break;
    }
}

QWidget *ImportProductsScreen::buildIntro()
{
    const ImportStrings s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("importIntro"));
    QVBoxLayout *col = column.layout;
    auto *icon = new QLabel;
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("upload_file"), QColor::fromRgba(KivoColors::accent), 56).pixmap(56, 56));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("introTitle"));
    title->setText(s.introTitle());
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    QLabel *text = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                             QStringLiteral("introText"));
    text->setText(s.introText());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    col->addWidget(text);
    col->addSpacing(12);
    // The loop below runs to a fixed 3, so a further hint needs both the array and that bound
    // changed. The badges count from 1, while the array counts from 0.
    const QString hints[] = {s.hint1(), s.hint2(), s.hint3()};
    for (int i = 0; i < 3; ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->setContentsMargins(0, 3, 0, 3);
        auto *badge = new KivoTint(QString::number(i + 1));
        badge->setObjectName(QStringLiteral("hintBadge"));
        badge->setFixedSize(24, 24);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFill(QColor::fromRgba(KivoColors::accent));
        badge->setTextColour(Qt::white);
        badge->setRadius(12);
        QFont badgeFont = badge->font();
        badgeFont.setWeight(QFont::DemiBold);
        badge->setFont(badgeFont);
        line->addWidget(badge, 0, Qt::AlignTop);
        QLabel *hint = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("hint%1").arg(i + 1));
        hint->setText(hints[i]);
        hint->setWordWrap(true);
        line->addWidget(hint, 1);
        col->addLayout(line);
    }
    col->addSpacing(12);
    // Only chooseFile sets m_error, and it clears it at the start of the next attempt, so the
    // banner stays until the user tries another file.
    if (!m_error.isEmpty()) {
        auto *banner = new QWidget;
        banner->setObjectName(QStringLiteral("importError"));
        banner->setAttribute(Qt::WA_StyledBackground);
        AppStyle::mark(banner, AppStyle::Look::failurePanel);
        auto *row = new QHBoxLayout(banner);
        auto *errorIcon = new QLabel;
        errorIcon->setPixmap(
            KivoIcons::material(QStringLiteral("error_outline"), QColor::fromRgba(KivoColors::failure)).pixmap(20, 20));
        row->addWidget(errorIcon, 0, Qt::AlignTop);
        QLabel *message = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::failure)), std::nullopt,
                                    QStringLiteral("importErrorText"));
        message->setText(m_error);
        message->setWordWrap(true);
        row->addWidget(message, 1);
        col->addWidget(banner);
        col->addSpacing(12);
    }
    auto *download = new KivoButton(s.downloadTemplate(), [this] { Guarded::startDetached(downloadTemplate()); });
    download->setObjectName(QStringLiteral("downloadTemplate"));
    download->setOutlined(true);
    download->setIcon(KivoIcons::material(QStringLiteral("download"), QColor::fromRgba(KivoColors::accent)));
    col->addWidget(download);
    col->addSpacing(8);
    auto *choose = new KivoButton(s.chooseFile(), [this] { Guarded::startDetached(chooseFile()); });
    choose->setObjectName(QStringLiteral("chooseFile"));
    col->addWidget(choose);
    col->addStretch(1);
    return column.root;
}

QWidget *ImportProductsScreen::buildMapping()
{
    const ImportStrings s(l10nOf(this));
    const bool french = s.isFrench();
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("importMapping"));
    QVBoxLayout *col = column.layout;
    QLabel *title = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("mappingTitle"));
    title->setText(s.mappingTitle());
    col->addWidget(title);
    QLabel *caption = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                QStringLiteral("mappingCaption"));
    caption->setText(s.mappingCaption());
    caption->setWordWrap(true);
    col->addWidget(caption);
    col->addSpacing(8);
    for (const ProductImportField field : kProductImportFields) {
        auto *line = new QHBoxLayout;
        QLabel *label = kivoLabel(AppTextStyles::label(), std::nullopt);
        label->setTextFormat(Qt::RichText);
        QString text = fieldLabel(field, french).toHtmlEscaped();
        if (ProductImportFields::isRequired(field))
            text +=
                QStringLiteral(" <span style=\"color:%1\">*</span>").arg(QColor::fromRgba(KivoColors::failure).name());
        label->setText(text);
        line->addWidget(label, 1);
        auto *box = new QComboBox;
        box->setObjectName(QStringLiteral("map_%1").arg(static_cast<int>(field)));
        box->setMinimumWidth(200);
        box->setMaximumWidth(260);
        const QFontMetrics metrics(box->font());
        // The first entry carries -1 for "not mapped", and file column i then sits at position i +
        // 1. The handler below reads the stored number and not the position, so it needs no such
        // shift.
        box->addItem(s.notMapped(), -1);
        for (int i = 0; i < m_data.headers.size(); ++i) {
            // A column without a heading is named by its place, counted from 1: an empty heading
            // at index 2 appears as column 3.
            const QString header =
                m_data.headers.at(i).isEmpty() ? s.column() + QString::number(i + 1) : m_data.headers.at(i);
            // Long headings are shortened to 220 pixels for display only. Since the column index
            // travels as item data, shortened or repeated headings still select the right column.
            box->addItem(metrics.elidedText(header, Qt::ElideRight, 220), i);
        }
        const auto current = m_mapping.column(field);
        // The shift by one skips the "not mapped" entry: a field detected in column 2 selects
        // position 3, and an undetected field selects 0. This is done before the signal is
        // connected, so filling the box does not write to the mapping.
        box->setCurrentIndex(current ? *current + 1 : 0);
        // Writes the choice straight into m_mapping, so there is nothing to collect when the user
        // continues. The button is looked up at the time of the change because it is created after
        // the boxes, and it is enabled only while the required fields all have a column.
        connect(box, &QComboBox::currentIndexChanged, this, [this, field, box](int) {
            const int columnIndex = box->currentData().toInt();
            m_mapping.setColumn(field, columnIndex >= 0 ? std::optional<int>(columnIndex) : std::nullopt);
            if (m_continue)
                m_continue->setEnabled(m_mapping.hasRequired());
        });
        line->addWidget(box);
        col->addLayout(line);
        m_boxes.append(box);
    }
    col->addSpacing(16);
    m_continue = new KivoButton(s.continueLabel(), [this] { buildPreview(); });
    m_continue->setObjectName(QStringLiteral("mappingContinue"));
    m_continue->setEnabled(m_mapping.hasRequired());
    col->addWidget(m_continue);
    col->addStretch(1);
    return column.root;
}

// Turns the parsed table and the chosen mapping into m_rows, replacing any earlier rows. The check
// repeats the one that enables the button because the method is public and can be called without
// it. Nothing is sent yet; that waits for commit.
void ImportProductsScreen::buildPreview()
{
    if (!m_mapping.hasRequired())
        return;
    m_rows = ProductImportBuilder::build(m_data, m_mapping);
    m_step = Step::preview;
    rebuild();
}

// Accepts just the two modes "skip" and "update" and ignores other values, since commit passes
// m_mode on to the service as it is. The chips are updated in place, without a rebuild, so the
// table keeps its scroll position. On another step no chips are found and only the mode is stored.
void ImportProductsScreen::setMode(const QString &mode)
{
    if (mode == m_mode || (mode != QLatin1String("skip") && mode != QLatin1String("update")))
        return;
    m_mode = mode;
    for (auto *chip : findChildren<KivoFilterChip *>(QStringLiteral("mode_skip")))
        chip->setSelected(m_mode == QLatin1String("skip"));
    for (auto *chip : findChildren<KivoFilterChip *>(QStringLiteral("mode_update")))
        chip->setSelected(m_mode == QLatin1String("update"));
}

QWidget *ImportProductsScreen::buildPreviewStep()
{
    const ImportStrings s(l10nOf(this));
    const bool french = s.isFrench();
    const QList<ParsedProductRow> valid = validRows();
    // Counts only among the rows that will be imported. With 10 rows, 2 of them blocked and 3 of
    // the other 8 without a quantity, the tags say 8 ready, 2 needing attention and 3 untracked.
    qsizetype untracked = 0;
    for (const ParsedProductRow &row : valid)
        if (!row.quantity)
            ++untracked;

    auto *root = new QWidget;
    auto *col = new QVBoxLayout(root);
    col->setContentsMargins(24, 8, 24, 16);
    col->setSpacing(10);
    QLabel *title = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("previewTitle"));
    title->setText(s.review());
    col->addWidget(title);
    auto *tags = new QHBoxLayout;
    auto *ready = new KivoTag(s.ready(valid.size()), QColor::fromRgba(KivoColors::success));
    ready->setObjectName(QStringLiteral("tagReady"));
    tags->addWidget(ready);
    if (valid.size() < m_rows.size()) {
        auto *attention = new KivoTag(s.attention(m_rows.size() - valid.size()), QColor::fromRgba(KivoColors::failure));
        attention->setObjectName(QStringLiteral("tagAttention"));
        tags->addWidget(attention);
    }
    if (untracked > 0) {
        auto *tag = new KivoTag(s.untracked(untracked), QColor::fromRgba(KivoColors::information));
        tag->setObjectName(QStringLiteral("tagUntracked"));
        tags->addWidget(tag);
    }
    tags->addStretch(1);
    col->addLayout(tags);
    QLabel *caption = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                QStringLiteral("modeCaption"));
    caption->setText(s.ifExists());
    col->addWidget(caption);
    auto *segments = new QHBoxLayout;
    auto *skip = new KivoFilterChip(s.skipIt(), m_mode == QLatin1String("skip"), [this] { setMode("skip"); });
    skip->setObjectName(QStringLiteral("mode_skip"));
    auto *update = new KivoFilterChip(s.updateIt(), m_mode == QLatin1String("update"), [this] { setMode("update"); });
    update->setObjectName(QStringLiteral("mode_update"));
    segments->addWidget(skip);
    segments->addWidget(update);
    segments->addStretch(1);
    col->addLayout(segments);

    // Seven columns: the cells below fill 0 to 5 and the status goes to column 6, a number written
    // out further down. A new column has to be added in the headers and the cells, and the status
    // index moved with it.
    const QStringList headers{QStringLiteral("#"),
                              fieldLabel(ProductImportField::name, french),
                              fieldLabel(ProductImportField::costPrice, french),
                              fieldLabel(ProductImportField::sellingPrice, french),
                              fieldLabel(ProductImportField::quantity, french),
                              fieldLabel(ProductImportField::category, french),
                              s.status()};
    m_table = new QTableWidget(static_cast<int>(m_rows.size()), static_cast<int>(headers.size()));
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QColor blockedFill = QColor(lightRed());
    for (int r = 0; r < m_rows.size(); ++r) {
        const ParsedProductRow &row = m_rows.at(r);
        // The first cell shows the number stored in the row itself and not the table index r. A
        // missing quantity gets its own wording, not "-", because such a row is still imported.
        const QStringList cells{QString::number(row.row),
                                row.customName.value_or(QStringLiteral("-")),
                                numberOr(row.costPrice),
                                numberOr(row.sellingPrice),
                                row.quantity ? QString::number(*row.quantity) : s.untrackedCell(),
                                row.category.value_or(QStringLiteral("-"))};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        auto *status = new QTableWidgetItem;
        if (row.issues.isEmpty()) {
            status->setText(QStringLiteral("✓"));
            status->setForeground(QColor::fromRgba(KivoColors::success));
        } else {
            QStringList labels;
            for (const ImportIssue issue : row.issues)
                labels.append(issueLabel(issue, french));
            status->setText(labels.join(QStringLiteral(", ")));
            // One blocking issue is enough to colour the whole status as a failure. Otherwise the
            // issues are warnings and the row is imported all the same.
            status->setForeground(row.hasBlockingIssue() ? QColor::fromRgba(KivoColors::failure)
                                                         : QColor::fromRgba(KivoColors::warning));
        }
        m_table->setItem(r, 6, status);
        // Runs after the status item is in place, because item() returns null for a cell that was
        // never set and the loop covers all seven columns.
        if (row.hasBlockingIssue())
            for (int c = 0; c < headers.size(); ++c)
                m_table->item(r, c)->setBackground(blockedFill);
    }
    // Has to follow the filling, since the widths are measured from the contents. The status
    // column then takes the space that is left.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    col->addWidget(m_table, 1);
    auto *importButton = new KivoButton(s.importN(valid.size()), [this] { Guarded::startDetached(commit()); });
    importButton->setObjectName(QStringLiteral("importButton"));
    importButton->setEnabled(!valid.isEmpty());
    col->addWidget(importButton);
    return root;
}

QWidget *ImportProductsScreen::buildResult()
{
    const ImportStrings s(l10nOf(this));
    const bool french = s.isFrench();
    // Falls back to an empty result, so the page can be built even when no import has been stored.
    const ImportResult result = m_result.value_or(ImportResult{});
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("importResult"));
    QVBoxLayout *col = column.layout;
    auto *icon = new QLabel;
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::success), 56).pixmap(56, 56));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("resultTitle"));
    title->setText(s.complete());
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    col->addSpacing(8);
    col->addWidget(
        dotLine(s.imported(result.imported), QColor::fromRgba(KivoColors::success), QStringLiteral("resultImported")));
    if (result.updated > 0)
        col->addWidget(dotLine(s.updated(result.updated), QColor::fromRgba(KivoColors::information),
                               QStringLiteral("resultUpdated")));
    if (!result.skipped.isEmpty()) {
        col->addWidget(dotLine(s.skipped(result.skipped.size()), QColor::fromRgba(KivoColors::warning),
                               QStringLiteral("resultSkipped")));
        col->addSpacing(8);
        QLabel *caption = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("skippedCaption"));
        caption->setText(s.skippedRows());
        col->addWidget(caption);
        // Lists the first 50 at most. With 120 skipped rows the line above still says 120, and 50
        // of them are named here.
        for (int i = 0; i < std::min<qsizetype>(kShownSkipped, result.skipped.size()); ++i) {
            const QVariantMap &entry = result.skipped.at(i);
            QLabel *line = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)),
                                     std::nullopt, QStringLiteral("skippedLine"));
            // Gives a line such as "#12 Rice 5kg: " followed by the reason. Missing map entries
            // turn into empty text, so an incomplete entry still yields a line.
            line->setText(QStringLiteral("#") + entry.value(QStringLiteral("row")).toString() + QLatin1Char(' ') +
                          entry.value(QStringLiteral("name")).toString() + QStringLiteral(": ") +
                          (entry.contains(QStringLiteral("reason"))
                               ? skipReasonLabel(entry.value(QStringLiteral("reason")).toString(), french)
                               : QString()));
            col->addWidget(line);
        }
    }
    col->addSpacing(16);
    // Undo is offered only when new products were created; an import that merely updated existing
    // ones shows no such button.
    if (result.imported > 0) {
        auto *undoButton = new KivoButton(s.undo(), [this] { Guarded::startDetached(undo()); });
        undoButton->setObjectName(QStringLiteral("undoImport"));
        undoButton->setOutlined(true);
        undoButton->setColor(QColor::fromRgba(KivoColors::failure));
        undoButton->setIcon(KivoIcons::material(QStringLiteral("undo"), QColor::fromRgba(KivoColors::failure)));
        col->addWidget(undoButton);
        col->addSpacing(8);
    }
    auto *done = new KivoButton(s.done(), [this] { close(true); });
    done->setObjectName(QStringLiteral("importDone"));
    col->addWidget(done);
    col->addStretch(1);
    return column.root;
}

// Writes the template into the temporary folder and hands its path to shareFile. Every failure,
// thrown or returned, ends in shared being false and leads to the same message at the end. The
// step and the busy flag are left alone, so no rebuild is needed.
QCoro::Task<> ImportProductsScreen::downloadTemplate()
{
    const ImportStrings s(l10nOf(this));
    const std::shared_ptr<bool> alive = m_alive;
    bool shared = false;
    try {
        // A folder of the application's own that only its user may read.
        if (m_deps.temporaryFolder.isEmpty() || !QDir().mkpath(m_deps.temporaryFolder) ||
            !QFile::setPermissions(m_deps.temporaryFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                               QFile::ReadUser | QFile::WriteUser | QFile::ExeUser))
            throw std::runtime_error("no temporary folder");
        // The name is fixed and the file is truncated on opening, so repeated downloads replace
        // one file and do not pile up.
        const QString path = m_deps.temporaryFolder + QStringLiteral("/kivo_product_template.csv");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(templateBytes()) < 0)
            throw std::runtime_error("template not written");
        // Closing flushes the buffered bytes to disk before another program is given the path.
        file.close();
        if (!*alive)
            co_return;
        // A shareFile that was not supplied counts as a failure, so the user gets a message
        // instead of a button that does nothing.
        shared = m_deps.shareFile && m_deps.shareFile(path);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Import] sharing the template"), std::current_exception());
        shared = false;
    }
    if (*alive && !shared)
        kivoShowSnackBar(this, s.somethingWrong(), QColor::fromRgba(KivoColors::failure));
    co_return;
}

QCoro::Task<> ImportProductsScreen::chooseFile()
{
    const ImportStrings s(l10nOf(this));
    // Cleared before the dialog opens, so an old error is gone whatever the user does next. That
    // is why the cancelled case below also rebuilds: it takes the old banner away.
    m_error.clear();
    const std::optional<ChosenFile> file = m_deps.chooseFile ? m_deps.chooseFile() : std::nullopt;
    if (!file) {
        rebuild();
        co_return;
    }
    // A chosen file without bytes could not be read. That differs from a cancelled dialog, which
    // leaves no message.
    if (!file->bytes) {
        m_error = s.somethingWrong();
        rebuild();
        co_return;
    }
    m_busy = true;
    rebuild();
    // The file is read on a worker thread: a large one never holds the window.
    const std::shared_ptr<bool> alive = m_alive;
    QFuture<FileRead> reading = readInBackground(*file->bytes, file->name);
    const FileRead read = co_await reading;
    if (!*alive)
        co_return;
    // The table is stored first, because the mapping is detected from its headers. On failure
    // m_data, m_mapping and m_step keep their values, so from the intro the user stays there and
    // sees the message in the banner.
    if (read) {
        m_data = *read;
        m_mapping = ColumnMapping::autoDetect(m_data.headers);
        m_step = Step::mapping;
    } else if (read.error().reason == QLatin1String("EMPTY_FILE") || read.error().reason == QLatin1String("NO_ROWS")) {
        m_error = s.noRows();
    } else if (read.error().reason == QLatin1String("TOO_MANY_ROWS")) {
        m_error = s.tooManyRows();
    } else if (read.error().reason == QLatin1String("TOO_LARGE")) {
        m_error = s.tooLarge();
    } else {
        m_error = s.unreadableFile();
    }
    // Reached by both success and failure. Without it the rebuild would show the loading body
    // again and the step would never appear.
    m_busy = false;
    rebuild();
    co_return;
}

// Sends the valid rows and moves to the result step. The rows, store and name are copied into
// locals, which live in the coroutine until it ends, so they do not depend on the screen while it
// waits. The two early returns come before m_busy is set and so leave the review as it is.
QCoro::Task<> ImportProductsScreen::commit()
{
    const ImportStrings s(l10nOf(this));
    const std::shared_ptr<bool> alive = m_alive;
    const QList<ParsedProductRow> valid = validRows();
    if (valid.isEmpty()) {
        kivoShowSnackBar(this, s.noValidRows(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    const QString store = storeId();
    if (store.isEmpty()) {
        kivoShowSnackBar(this, s.noStore(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    m_busy = true;
    rebuild();
    KivoHaptics::mediumImpact();
    // This copy keeps the service alive during the import, even if the screen and its dependencies
    // are destroyed meanwhile.
    const std::shared_ptr<ProductImportService> service = m_deps.service;
    const QString name = storeName();
    auto sending = service->commit(store, name, valid, m_mode);
    const std::expected<ImportResult, Failure> result = co_await std::move(sending);
    if (!*alive)
        co_return;
    m_busy = false;
    // The step is still the review here, so the rebuild brings back the same rows and mode and the
    // user can try again.
    if (!result) {
        rebuild();
        kivoShowSnackBar(this, failureText(result.error(), s), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    m_result = *result;
    // Prefers the list of batches and falls back to the single id: with batchIds empty and batchId
    // "a" the list is {"a"}. If both are empty the list is empty too, and undo returns at once.
    m_undoLeft = std::make_shared<QStringList>(
        result->batchIds.isEmpty() && !result->batchId.isEmpty() ? QStringList{result->batchId} : result->batchIds);
    m_step = Step::result;
    rebuild();
    KivoHaptics::heavyImpact();
}

// Removes the imports named in m_undoLeft. The service receives the shared list itself and not a
// copy, so the list it works on stays with the screen for a later attempt and also outlives the
// screen if that is closed first.
QCoro::Task<> ImportProductsScreen::undo()
{
    const ImportStrings s(l10nOf(this));
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_result || !m_undoLeft || m_undoLeft->isEmpty())
        co_return;
    const QString store = storeId();
    if (store.isEmpty())
        co_return;
    m_busy = true;
    rebuild();
    const std::shared_ptr<ProductImportService> service = m_deps.service;
    auto removing = service->undo(store, m_undoLeft);
    const std::expected<qint64, Failure> removed = co_await std::move(removing);
    if (!*alive)
        co_return;
    // Done before the outcome is tested, so a failure leaves the result page with its undo button
    // for another try. Only success goes on to close the screen with true.
    m_busy = false;
    rebuild();
    if (!removed) {
        kivoShowSnackBar(this, failureText(removed.error(), s), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    kivoShowSnackBar(this, s.removed(*removed), QColor::fromRgba(KivoColors::success));
    close(true);
}
