/*
 * Edits a store's receipt layout: paper size, blocks and their order, notes, extra lines and logo,
 * with a live preview. load() fetches the stored layout and buildPage() turns it into widgets;
 * later edits pass a changed copy of m_template to setTemplate() and then rebuild the affected
 * rows. Header and footer notes stay in their text fields until save() merges them into the copy
 * it sends. The logo goes its own way and is uploaded or removed at once, without save().
 * Coroutines check a shared flag after waiting, because the screen may be gone by then.
 */
#include "features/settings/presentation/screens/receipt_template_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_file_dialog.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/network_image.h"
#include "features/pos/services/store_logo.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/data/store_logo_repository.h"
#include "features/settings/presentation/receipt_layout_strings.h"
#include "features/settings/presentation/widgets/receipt_preview.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *iconButton(const QString &icon, const QColor &colour, const QString &objectName)
{
    // Made without a parent; the layout the caller adds it to gives it one, and with that an
    // owner.
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(KivoIcons::material(icon, colour));
    return b;
}

QLabel *sectionLabel(const QString &text)
{
    QLabel *l = kivoLabel(AppTextStyles::label().withWeight(QFont::DemiBold));
    l->setText(text);
    return l;
}

QLabel *captionLabel(const QString &text)
{
    QLabel *l = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    l->setText(text);
    l->setWordWrap(true);
    return l;
}

// The picture shrunk to at most 600 by 600 and written as a JPEG of quality 90 in `dir`; the
// file itself when it cannot be read as a picture (the host then refuses it).
QString preparedLogo(const QString &path, const QString &dir)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file to the pixels. The JPEG below is written from the
    // pixels, so a photo taken sideways could otherwise come out turned.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return path;
    // One side over 600 is enough to scale, and the proportions are kept: 3000 by 2000 becomes 600
    // by 400. A picture of 400 by 300 is left as it is, since small ones are not enlarged.
    if (image.width() > 600 || image.height() > 600)
        image = image.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString out = QDir(dir).filePath(QStringLiteral("logo.jpg"));
    // A failed write falls back to the original path as well, so the caller has a path to upload
    // in either case.
    if (!image.convertToFormat(QImage::Format_RGB32).save(out, "JPEG", 90))
        return path;
    return out;
}

} // namespace

// ---- the add-line dialog -----------------------------------------------------------------------

AddReceiptLineDialog::AddReceiptLineDialog(QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    // The dialog collects one line and changes no layout itself. Its buttons end the sheet through
    // accept or reject, and the opener reads line() once the sheet reports that it was accepted.
    // Its language is taken from the widget that opened it.
    setObjectName(QStringLiteral("addReceiptLineDialog"));
    const ReceiptLayoutStrings s(l10nOf(openedFrom));
    QLabel *title = kivoLabel(AppTextStyles::heading3(textColor()));
    title->setText(s.addLine());
    body()->addWidget(title);
    KivoTextFieldOptions options;
    options.label = s.lineText();
    options.capitalization = KivoTextCapitalization::sentences;
    m_text = new KivoTextField(options);
    m_text->setObjectName(QStringLiteral("lineText"));
    body()->addWidget(m_text);
    m_blank = new QCheckBox(s.blankToFill());
    m_blank->setObjectName(QStringLiteral("lineBlank"));
    body()->addWidget(m_blank);
    m_bold = new QCheckBox(s.printBold());
    m_bold->setObjectName(QStringLiteral("lineBold"));
    body()->addWidget(m_bold);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = makeButton(s.cancel(), false, QStringLiteral("lineCancel"));
    // The main action: Return in the text presses it.
    m_save = makeButton(s.save(), true, QStringLiteral("lineSave"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    body()->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &KivoSheetContent::reject);
    connect(m_save, &QPushButton::clicked, this, &KivoSheetContent::accept);
    setInitialFocus(m_text);
}

ReceiptCustomLine AddReceiptLineDialog::line() const
{
    // The values go in by position: text, blank to fill, bold. The last two are both booleans, so
    // swapping them would still compile. Trimming turns a text of spaces into an empty one, which
    // openAddLine() drops.
    return ReceiptCustomLine{m_text->text().trimmed(), m_blank->isChecked(), m_bold->isChecked()};
}

// ---- the editor --------------------------------------------------------------------------------

ReceiptTemplateScreen::ReceiptTemplateScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("receiptTemplateScreen"));
    m_reset = iconButton(QStringLiteral("restart_alt"), QColor::fromRgba(KivoColors::secondaryText),
                         QStringLiteral("resetLayout"));
    // Stays hidden until setTemplate() finds a loaded layout that differs from the standard one.
    m_reset->hide();
    connect(m_reset, &QToolButton::clicked, this, [this] { askReset(); });
    static_cast<QHBoxLayout *>(appBar()->layout())->addWidget(m_reset);
    setTitle(ReceiptLayoutStrings(l10nOf(this)).title());
    // The spinner and the reset button must be in place before load() starts. With no store to
    // ask, load() has nothing to wait for and can reach buildPage() straight away, and a spinner
    // set after that would replace the finished page.
    setBody(new KivoLoading(36));
    Guarded::startDetached(load());
}

// Clears the shared flag and cancels nothing. A coroutine or callback still waiting holds its own
// reference to the flag, so it can read false after this object is gone and stop before it uses a
// member.
ReceiptTemplateScreen::~ReceiptTemplateScreen()
{
    *m_alive = false;
}

QCoro::Task<> ReceiptTemplateScreen::load()
{
    // A copy in the coroutine's own frame: m_alive is a member and could not be read once the
    // screen is destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    m_store = sessionStore(m_deps.session);
    m_storeId = m_store ? m_store->id : QString();
    // With no store id or no repository the editor still opens, on the layout m_template already
    // holds, but save() and reset() then return at once.
    if (!m_storeId.isEmpty() && m_deps.templates) {
        // Kept in a local until the flag has been checked. Assigning the awaited result straight
        // to m_template could write into a destroyed screen.
        ReceiptTemplate stored = co_await m_deps.templates->forStore(m_storeId);
        if (!*alive)
            co_return;
        m_template = stored;
    }
    // Has to come first, because buildPage() returns at once while the screen is loading.
    m_loading = false;
    buildPage();
}

QString ReceiptTemplateScreen::logoUrl() const
{
    // A missing store, a missing address and a blank one all give an empty string, which
    // rebuildLogo() takes as having no logo.
    return m_store ? m_store->logoUrl.value_or(QString()).trimmed() : QString();
}

// Makes the whole page anew: after loading, on a retranslation and when the width crosses
// kWideFrom. It first saves what the old text fields hold, then creates the widgets with empty
// hosts for the blocks, lines and logo, and at the end fills those hosts from m_template. Pointers
// to widgets of the previous page must not be kept across a call.
void ReceiptTemplateScreen::buildPage()
{
    if (m_loading)
        return;
    const ReceiptLayoutStrings s(l10nOf(this));
    // Notes typed but not yet saved exist nowhere but in the old fields, so they are read before
    // those are replaced; otherwise a resize or a language change would lose them. With no field
    // yet, the stored notes are used.
    const QString headerText = m_header ? m_header->text() : m_template.headerNote().value_or(QString());
    const QString footerText = m_footer ? m_footer->text() : m_template.footerNote().value_or(QString());
    setTitle(s.title());
    m_reset->setToolTip(s.backToStandard());
    // Remembered so that resizeEvent() can tell whether the width has crossed the limit since this
    // build.
    m_wide = width() >= kWideFrom;
    m_paperButtons.clear();

    m_editor = new QWidget;
    m_editor->setObjectName(QStringLiteral("layoutEditor"));
    auto *col = new QVBoxLayout(m_editor);
    col->setContentsMargins(0, 8, 0, 24);
    col->setSpacing(0);
    col->addWidget(captionLabel(s.introduction()));
    col->addSpacing(20);
    col->addWidget(sectionLabel(s.paperSize()));
    col->addSpacing(8);
    auto *paperRow = new QHBoxLayout;
    paperRow->setSpacing(8);
    // The order must follow the numeric values of ReceiptPaper: paperButton() and setTemplate()
    // use the enum value as an index into the buttons made from this list. A size put in the wrong
    // place would mark another size's chip as chosen.
    const QList<std::pair<ReceiptPaper, QString>> papers{{ReceiptPaper::a4, QStringLiteral("A4")},
                                                         {ReceiptPaper::mm80, QStringLiteral("80 mm")},
                                                         {ReceiptPaper::mm58, QStringLiteral("58 mm")}};
    for (const auto &[paper, label] : papers) {
        auto *b = new QPushButton(label);
        b->setObjectName(QStringLiteral("paper_") + receiptPaperName(paper));
        b->setCursor(Qt::PointingHandCursor);
        const ReceiptPaper chosen = paper;
        connect(b, &QPushButton::clicked, this, [this, chosen] { setPaper(chosen); });
        paperRow->addWidget(b);
        m_paperButtons.append(b);
    }
    paperRow->addStretch(1);
    col->addLayout(paperRow);
    col->addSpacing(20);

    // Cleared until the new fields are made, so refreshPreview() returns early in between instead
    // of reading fields of the old page.
    m_header = nullptr;
    m_footer = nullptr;
    // The notes are passed in as saved above, since the new fields do not exist yet.
    m_preview = new ReceiptPreview(previewInputs(headerText, footerText));
    // There is one preview with two possible places: here, inside the editor's column, on a narrow
    // window, or further down in a scrolling column of its own on a wide one.
    if (!m_wide) {
        col->addWidget(m_preview);
        col->addSpacing(20);
    }

    m_logoRow = new QWidget;
    m_logoRow->setObjectName(QStringLiteral("logoRow"));
    new QHBoxLayout(m_logoRow);
    col->addWidget(new KivoCard(m_logoRow));
    col->addSpacing(20);

    col->addWidget(sectionLabel(s.blocksLabel()));
    col->addSpacing(4);
    col->addWidget(captionLabel(s.blocksCaption()));
    col->addSpacing(10);
    auto *blocksHost = new QWidget;
    m_blocks = new QVBoxLayout(blocksHost);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(6);
    col->addWidget(blocksHost);
    col->addSpacing(20);

    KivoTextFieldOptions header;
    header.label = s.headerLabel();
    header.hint = s.headerHint();
    header.capitalization = KivoTextCapitalization::sentences;
    m_header = new KivoTextField(header);
    m_header->setObjectName(QStringLiteral("headerNote"));
    // The text is set before the change callback is attached, so restoring it does not count as
    // typing.
    m_header->setText(headerText);
    m_header->setOnChanged([this](const QString &) { refreshPreview(); });
    col->addWidget(m_header);
    col->addSpacing(12);
    KivoTextFieldOptions footer;
    footer.label = s.footerLabel();
    footer.hint = s.footerHint();
    footer.capitalization = KivoTextCapitalization::sentences;
    m_footer = new KivoTextField(footer);
    m_footer->setObjectName(QStringLiteral("footerNote"));
    m_footer->setText(footerText);
    m_footer->setOnChanged([this](const QString &) { refreshPreview(); });
    col->addWidget(m_footer);
    col->addSpacing(20);

    col->addWidget(sectionLabel(s.customLinesLabel()));
    col->addSpacing(4);
    col->addWidget(captionLabel(s.customLinesCaption()));
    col->addSpacing(10);
    auto *linesHost = new QWidget;
    m_lines = new QVBoxLayout(linesHost);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(6);
    col->addWidget(linesHost);
    col->addSpacing(8);
    m_addLine =
        new QPushButton(KivoIcons::material(QStringLiteral("add"), QColor::fromRgba(KivoColors::accent)), s.addLine());
    m_addLine->setObjectName(QStringLiteral("addLine"));
    m_addLine->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_addLine, AppStyle::Look::dashedButton);
    connect(m_addLine, &QPushButton::clicked, this, [this] {
        KivoHaptics::lightImpact();
        openAddLine();
    });
    col->addWidget(m_addLine);
    col->addStretch(1);

    // The page: the editor (at most 560 wide) and, on a wide window, the preview beside it in
    // a column that scrolls on its own; the Save bar under both.
    m_page = new QWidget;
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(24);
    auto scrolling = [](QWidget *content) {
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(content);
        // The page's own background shows through (a scroll area fills its widget otherwise).
        content->setAutoFillBackground(false);
        return area;
    };
    QScrollArea *editorArea = scrolling(m_editor);
    editorArea->setObjectName(QStringLiteral("editorScroll"));
    if (m_wide) {
        // The stretch factors are 1, 560 and 1, so the editor takes nearly all the free width
        // until it reaches this maximum of 576. Beyond that the two outer stretches share the rest
        // and keep editor and preview centred.
        editorArea->setMaximumWidth(560 + 16);
        row->addStretch(1);
        row->addWidget(editorArea, 560);
        auto *previewHost = new QWidget;
        auto *previewCol = new QVBoxLayout(previewHost);
        previewCol->setContentsMargins(0, 8, 0, 24);
        previewCol->addWidget(m_preview);
        previewCol->addStretch(1);
        QScrollArea *previewArea = scrolling(previewHost);
        previewArea->setObjectName(QStringLiteral("previewScroll"));
        previewArea->setFixedWidth(340 + 16);
        row->addWidget(previewArea, 0);
        row->addStretch(1);
    } else {
        row->addWidget(editorArea, 1);
    }
    pageLayout->addLayout(row, 1);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("saveBar"));
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(24, 8, 24, 16);
    m_save = new KivoButton(s.save(), [this] { Guarded::startDetached(save()); });
    m_save->setObjectName(QStringLiteral("saveLayout"));
    // On a wide window the button is 924 wide: 560 for the editor, 340 for the preview and 24 for
    // the gap between them. On a narrow one it has no fixed width and takes the stretch instead.
    m_save->setButtonWidth(m_wide ? std::optional<double>(560 + 340 + 24) : std::nullopt);
    barLine->addStretch(1);
    barLine->addWidget(m_save, m_wide ? 0 : 1);
    barLine->addStretch(1);
    pageLayout->addWidget(bar);
    setBody(m_page);

    // The hosts exist now and can be filled. The logo row also shows its busy state again if the
    // page was rebuilt during an upload, because m_logoBusy outlives the widgets.
    rebuildBlocks();
    rebuildLines();
    rebuildLogo();
    // Passes the same layout again for its side effects: the chosen chip, the reset button and the
    // preview. It comes last because the chips and both text fields must exist by then.
    setTemplate(m_template);
}

KivoSwitch *ReceiptTemplateScreen::switchOf(ReceiptBlock block) const
{
    // A required block has no switch and gives null. The pointers hold until the next
    // rebuildBlocks(), which a toggle itself brings about.
    for (const auto &[b, sw] : m_switches)
        if (b == block)
            return sw;
    return nullptr;
}

QPushButton *ReceiptTemplateScreen::paperButton(ReceiptPaper paper) const
{
    // The enum value is the index of the button. Before the page is built the list is empty and
    // the result is null.
    const int i = int(paper);
    return i >= 0 && i < m_paperButtons.size() ? m_paperButtons[i] : nullptr;
}

// The one place where an edited layout enters m_template. It refreshes what depends on the layout
// as a whole, but not the rows of blocks and lines: a caller that changes those must call
// rebuildBlocks() or rebuildLines() afterwards, since both read m_template.
void ReceiptTemplateScreen::setTemplate(ReceiptTemplate layout)
{
    m_template = std::move(layout);
    m_reset->setVisible(!m_loading && !m_template.isDefault());
    for (int i = 0; i < m_paperButtons.size(); ++i)
        AppStyle::mark(m_paperButtons[i],
                       int(m_template.paper()) == i ? AppStyle::Look::chosenChip : AppStyle::Look::chip);
    refreshPreview();
}

void ReceiptTemplateScreen::rebuildBlocks()
{
    if (!m_blocks)
        return;
    const ReceiptLayoutStrings s(l10nOf(this));
    clearLayout(m_blocks);
    m_blockTiles.clear();
    m_switches.clear();
    // The blocks of the layout come first, in printing order, followed by the selectable ones left
    // out of it. A layout of [A, C] with A, B and C selectable gives the tiles A, C, B. Tile i is
    // therefore block i of the layout for as long as i is below the layout's size, which dragging
    // relies on.
    QList<ReceiptBlock> order = m_template.blocks();
    for (ReceiptBlock b : ReceiptBlocks::selectable())
        if (!order.contains(b))
            order.append(b);
    for (int i = 0; i < order.size(); ++i) {
        const ReceiptBlock block = order[i];
        const bool in = m_template.shows(block);
        auto *tile = new QWidget;
        tile->setObjectName(QStringLiteral("block_") + ReceiptBlocks::name(block));
        tile->setProperty("inLayout", in);
        tile->setAttribute(Qt::WA_StyledBackground, true);
        // Left out of the receipt, the tile is only outlined.
        AppStyle::mark(tile, in ? AppStyle::Look::tile : AppStyle::Look::outlinedTile);
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 8, 8, 8);
        line->setSpacing(12);
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::material(receiptBlockIcon(block), in ? QColor::fromRgba(KivoColors::accent)
                                                                        : QColor::fromRgba(KivoColors::muted))
                            .pixmap(22, 22));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *label = kivoLabel(
            AppTextStyles::label(in ? std::nullopt : std::optional<QColor>(QColor::fromRgba(KivoColors::muted))));
        label->setText(s.blockLabel(block));
        texts->addWidget(label);
        if (ReceiptBlocks::isRequired(block)) {
            QLabel *always = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
            always->setText(s.alwaysPrinted());
            texts->addWidget(always);
        }
        line->addLayout(texts, 1);
        if (ReceiptBlocks::isRequired(block)) {
            auto *lock = new QLabel;
            lock->setPixmap(
                KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::muted)).pixmap(18, 18));
            line->addWidget(lock);
        } else {
            auto *sw = new KivoSwitch;
            sw->setObjectName(QStringLiteral("switch_") + ReceiptBlocks::name(block));
            sw->setChecked(in);
            connect(sw, &KivoSwitch::clicked, this, [this, block] { toggleBlock(block); });
            line->addWidget(sw);
            m_switches.append({block, sw});
        }
        if (in) {
            QToolButton *handle = iconButton(QStringLiteral("drag_handle"), QColor::fromRgba(KivoColors::muted),
                                             QStringLiteral("dragHandle"));
            handle->setCursor(Qt::OpenHandCursor);
            // The index of the block in the layout. It stays right because each change of the
            // blocks makes the tiles again.
            handle->setProperty("position", i);
            handle->installEventFilter(this);
            line->addWidget(handle);
        } else {
            // Takes the place of the 36-wide handle, so the switch does not move to the edge in
            // tiles that cannot be dragged.
            line->addSpacing(36);
        }
        m_blocks->addWidget(tile);
        m_blockTiles.append(tile);
    }
}

// Turns a press and a release on a drag handle into one move of a block. The handle keeps
// receiving the mouse until the button is let go, so the release arrives here even when the
// pointer is over another tile. Nothing moves on screen before that. Events of other objects go on
// to KivoPage.
bool ReceiptTemplateScreen::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QToolButton *>(watched);
    if (!handle || handle->objectName() != QLatin1String("dragHandle"))
        return KivoPage::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        m_dragFrom = handle->property("position").toInt();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragFrom >= 0) {
        const int from = m_dragFrom;
        // Cleared before anything else, so the drag is over even when the drop changes nothing.
        // Minus one means that no drag is going on.
        m_dragFrom = -1;
        // The tile under the pointer: the block lands before it, or after it when dropped on
        // its lower half.
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        // Tiles past this count are blocks left out of the receipt and are no drop targets;
        // letting go over them puts the block at the end.
        const int count = int(m_template.blocks().size());
        int to = -1;
        for (int i = 0; i < count && i < m_blockTiles.size(); ++i) {
            QWidget *tile = m_blockTiles[i];
            const QRect r(tile->mapToGlobal(QPoint(0, 0)), tile->size());
            if (global.y() < r.top())
                break;
            // Gives a gap between tiles, not a tile: gap 2 lies between tiles 1 and 2. With four
            // tiles, a drop on the lower half of tile 2 gives 3, one below the last tile gives 4,
            // and one above the first leaves -1, which becomes 0 below.
            to = global.y() < r.center().y() ? i : i + 1;
        }
        if (to < 0)
            to = 0;
        // The gaps just before and just after the block are where it already stands. Dragging
        // block 1 to gap 1 or 2 would change nothing, so there is no move and no haptic feedback.
        if (to != from && to != from + 1)
            reorderBlock(from, std::min(to, count));
        return true;
    }
    return KivoPage::eventFilter(watched, event);
}

// Takes a block out of the layout or puts it in at the end. The old place is not remembered: in
// [A, B, C], switching B off and on again gives [A, C, B].
void ReceiptTemplateScreen::toggleBlock(ReceiptBlock block)
{
    if (ReceiptBlocks::isRequired(block))
        return;
    KivoHaptics::selectionClick();
    QList<ReceiptBlock> blocks = m_template.blocks();
    if (blocks.contains(block))
        blocks.removeAt(blocks.indexOf(block));
    else
        blocks.append(block);
    setTemplate(m_template.copyWith({.blocks = blocks}));
    rebuildBlocks();
}

// Moves a block to a gap counted before the removal, so `to` may equal the number of blocks,
// meaning the end. Positions outside the layout are ignored.
void ReceiptTemplateScreen::reorderBlock(int from, int to)
{
    QList<ReceiptBlock> blocks = m_template.blocks();
    if (from < 0 || from >= blocks.size() || to < 0 || to > blocks.size())
        return;
    KivoHaptics::lightImpact();
    // Taking the block out shifts the later ones down by one. For [A, B, C, D], from 0 to gap 3,
    // `to` becomes 2: the removal leaves [B, C, D] and the insertion gives [B, C, A, D].
    if (from < to)
        --to;
    const ReceiptBlock moved = blocks.takeAt(from);
    blocks.insert(to, moved);
    setTemplate(m_template.copyWith({.blocks = blocks}));
    rebuildBlocks();
}

void ReceiptTemplateScreen::setPaper(ReceiptPaper paper)
{
    setTemplate(m_template.copyWith({.paper = paper}));
}

void ReceiptTemplateScreen::rebuildLines()
{
    if (!m_lines)
        return;
    // The rows are made anew rather than patched, because each remove button carries the index of
    // its line and those indexes shift when a line goes.
    clearLayout(m_lines);
    m_lineRemoves.clear();
    const QList<ReceiptCustomLine> lines = m_template.customLines();
    for (int i = 0; i < lines.size(); ++i) {
        const ReceiptCustomLine &l = lines[i];
        auto *tile = new QWidget;
        tile->setObjectName(QStringLiteral("customLine"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        AppStyle::mark(tile, AppStyle::Look::tile);
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 8, 8, 8);
        QLabel *text = kivoLabel(l.emphasise ? AppTextStyles::label().withWeight(QFont::Bold) : AppTextStyles::label(),
                                 std::nullopt, QStringLiteral("customLineText"));
        text->setWordWrap(true);
        // Room for two lines of text and 2 pixels more, so a longer text is cut off here: a line
        // spacing of 18 gives a limit of 38. The stored text stays whole.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        text->setText(l.text);
        line->addWidget(text, 1);
        if (l.isBlankToFill) {
            auto *note = new QLabel;
            note->setObjectName(QStringLiteral("blankMark"));
            note->setPixmap(
                KivoIcons::material(QStringLiteral("edit"), QColor::fromRgba(KivoColors::muted)).pixmap(18, 18));
            line->addWidget(note);
        }
        QToolButton *remove = iconButton(QStringLiteral("close"), QColor::fromRgba(KivoColors::secondaryText),
                                         QStringLiteral("removeLine"));
        connect(remove, &QToolButton::clicked, this, [this, i] { removeCustomLine(i); });
        line->addWidget(remove);
        m_lines->addWidget(tile);
        m_lineRemoves.append(remove);
    }
}

AddReceiptLineDialog *ReceiptTemplateScreen::openAddLine()
{
    auto *sheet = new AddReceiptLineDialog(this);
    const std::shared_ptr<bool> alive = m_alive;
    // The sheet is filled in while this function has long returned, so the line is taken when it
    // finishes. A cancelled sheet or an empty text leaves the layout as it was.
    connect(sheet, &KivoSheetContent::finished, this, [this, alive, sheet](bool accepted) {
        if (!*alive || !accepted)
            return;
        const ReceiptCustomLine line = sheet->line();
        if (!line.text.isEmpty())
            applyAddedLine(line);
    });
    sheet->open(this);
    return sheet;
}

// Adds the line at the end and, in the same change, switches on the block that holds such lines if
// it was off. Without that, the line would be in the list while its block was missing from the
// receipt. Both lists are rebuilt, since the block's tile may have changed too.
void ReceiptTemplateScreen::applyAddedLine(const ReceiptCustomLine &line)
{
    QList<ReceiptCustomLine> lines = m_template.customLines();
    lines.append(line);
    QList<ReceiptBlock> blocks = m_template.blocks();
    if (!blocks.contains(ReceiptBlock::customNotes))
        blocks.append(ReceiptBlock::customNotes);
    setTemplate(m_template.copyWith({.blocks = blocks, .customLines = lines}));
    rebuildBlocks();
    rebuildLines();
}

// Takes out one line; an index outside the list is ignored. The customNotes block keeps its place
// and its switch even when the last line goes.
void ReceiptTemplateScreen::removeCustomLine(int index)
{
    QList<ReceiptCustomLine> lines = m_template.customLines();
    if (index < 0 || index >= lines.size())
        return;
    lines.removeAt(index);
    setTemplate(m_template.copyWith({.customLines = lines}));
    rebuildLines();
}

// Gathers what the preview draws. The notes are arguments because m_template does not follow the
// typing, and because buildPage() needs the inputs before the text fields exist. With no store,
// its name, city and phone are left at their defaults.
ReceiptPreview::Inputs ReceiptTemplateScreen::previewInputs(const QString &header, const QString &footer) const
{
    ReceiptPreview::Inputs inputs;
    inputs.layout = m_template;
    inputs.currency = currencyOfStore(m_store);
    inputs.headerText = header;
    inputs.footerText = footer;
    if (m_store) {
        inputs.storeName = m_store->name;
        inputs.storeCity = m_store->city;
        inputs.storePhone = m_store->ownerPhone.value_or(QString());
    }
    return inputs;
}

void ReceiptTemplateScreen::refreshPreview()
{
    if (!m_preview || !m_header || !m_footer)
        return;
    ReceiptPreview::Inputs inputs = previewInputs(m_header->text(), m_footer->text());
    // Skips the redraw when nothing visible has changed. This runs on each change of a note and
    // again at the end of buildPage(), where the new preview already has the same inputs.
    if (inputs == m_preview->inputs())
        return;
    m_preview->setInputs(std::move(inputs));
}

QCoro::Task<> ReceiptTemplateScreen::save()
{
    // m_saving turns away a second press while the first save is still waiting for the repository.
    if (m_storeId.isEmpty() || m_saving || !m_deps.templates)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_saving = true;
    m_save->setLoading(true);
    const QString header = m_header ? m_header->text().trimmed() : QString();
    const QString footer = m_footer ? m_footer->text().trimmed() : QString();
    ReceiptTemplate::Changes changes;
    // An empty note is sent as an explicit request to clear it. Leaving headerNote unset means no
    // change, so a note the user deleted would otherwise keep its stored text.
    if (header.isEmpty())
        changes.clearHeaderNote = true;
    else
        changes.headerNote = header;
    if (footer.isEmpty())
        changes.clearFooterNote = true;
    else
        changes.footerNote = footer;
    changes.updatedAt = QDateTime::currentDateTime();
    const ReceiptTemplate layout = m_template.copyWith(changes);
    // Keeps the exception past the try block, so that the one check of the flag below comes before
    // any member is used, after success and failure alike.
    std::exception_ptr error;
    try {
        co_await m_deps.templates->save(m_storeId, layout);
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_saving = false;
    m_save->setLoading(false);
    if (error) {
        // Nothing was kept: the editor keeps what was chosen, to save again.
        Guarded::logHandled(QStringLiteral("[ReceiptLayout] saving"), error);
        kivoShowSnackBar(this, failureText(Failure::from(error), ReceiptLayoutStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    KivoHaptics::mediumImpact();
    kivoShowSnackBar(this, ReceiptLayoutStrings(l10nOf(this)).saved(), QColor::fromRgba(KivoColors::success));
}

void ReceiptTemplateScreen::askReset()
{
    const ReceiptLayoutStrings s(l10nOf(this));
    // The dialog's answer comes later, perhaps after the screen is gone, so the callback holds the
    // flag and checks it before calling reset().
    const std::shared_ptr<bool> alive = m_alive;
    KivoConfirmDialog::ask(this, {s.backToStandard(), s.resetText(), s.cancel(), s.backToStandard(), true},
                           [this, alive](bool confirmed) {
                               if (confirmed && *alive)
                                   Guarded::startDetached(reset());
                           });
}

// Asks the repository first and changes the editor once that has succeeded, so a failure leaves
// the user's work on screen. The logo is not touched, as it belongs to the store and not to the
// layout.
QCoro::Task<> ReceiptTemplateScreen::reset()
{
    if (m_storeId.isEmpty() || !m_deps.templates)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr error;
    try {
        co_await m_deps.templates->resetToDefault(m_storeId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (error) {
        // The store keeps its own layout, and the editor shows it still.
        Guarded::logHandled(QStringLiteral("[ReceiptLayout] going back to the standard receipt"), error);
        kivoShowSnackBar(this, failureText(Failure::from(error), ReceiptLayoutStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    // The notes live in the fields, so a new m_template alone would leave them to show in the
    // preview and go out with the next save. They are emptied before setTemplate(), which reads
    // them for the preview.
    if (m_header)
        m_header->setText(QString());
    if (m_footer)
        m_footer->setText(QString());
    setTemplate(ReceiptTemplate::standard());
    rebuildBlocks();
    rebuildLines();
}

// Fills the logo row for the current state: no logo, a logo still loading, a logo shown, or a
// change in progress. It runs again after each step of picking or removing, and when the picture
// has arrived.
void ReceiptTemplateScreen::rebuildLogo()
{
    if (!m_logoRow)
        return;
    const ReceiptLayoutStrings s(l10nOf(this));
    auto *line = static_cast<QHBoxLayout *>(m_logoRow->layout());
    clearLayout(line);
    // The buttons of the previous row are going away. Both pointers stay null while a change is in
    // progress, and the remove button also when there is no logo.
    m_logoButton = nullptr;
    m_removeLogo = nullptr;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    const QString url = logoUrl();
    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("logoPicture"));
    picture->setFixedSize(48, 48);
    picture->setAlignment(Qt::AlignCenter);
    if (!url.isEmpty()) {
        NetworkImageLoader &images = NetworkImageLoader::instance();
        const QPixmap pixmap = images.pixmap(url);
        if (!pixmap.isNull())
            picture->setPixmap(pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            picture->setPixmap(
                KivoIcons::material(QStringLiteral("image"), QColor::fromRgba(KivoColors::muted)).pixmap(28, 28));
        // The loader is shared by the whole program and reports other pictures too, hence the
        // comparison of addresses. The connection is tied to this picture label and ends when the
        // label is destroyed, so old rows do not pile up listeners.
        if (images.state(url) == NetworkImageLoader::State::loading) {
            const std::shared_ptr<bool> alive = m_alive;
            connect(&images, &NetworkImageLoader::finished, picture, [this, alive, url](const QString &done) {
                if (*alive && done == url)
                    rebuildLogo();
            });
        }
    } else {
        picture->setPixmap(
            KivoIcons::material(QStringLiteral("add_photo_alternate"), QColor::fromRgba(KivoColors::accent))
                .pixmap(28, 28));
    }
    line->addWidget(picture);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(sectionLabel(s.logoTitle()));
    texts->addWidget(captionLabel(s.logoCaption()));
    line->addLayout(texts, 1);
    // While an upload or removal runs, the spinner stands where the buttons would be, so no second
    // change can be started from the row.
    if (m_logoBusy) {
        line->addWidget(new KivoLoading(20));
        return;
    }
    m_logoButton = new QPushButton(url.isEmpty() ? s.addLogo() : s.changeLogo());
    m_logoButton->setObjectName(QStringLiteral("pickLogo"));
    m_logoButton->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_logoButton, AppStyle::Look::textButton);
    connect(m_logoButton, &QPushButton::clicked, this, [this] { Guarded::startDetached(pickLogo()); });
    line->addWidget(m_logoButton);
    if (!url.isEmpty()) {
        m_removeLogo = iconButton(QStringLiteral("close"), QColor::fromRgba(KivoColors::secondaryText),
                                  QStringLiteral("removeLogo"));
        m_removeLogo->setToolTip(s.removeLogo());
        connect(m_removeLogo, &QToolButton::clicked, this, [this] { Guarded::startDetached(removeLogo()); });
        line->addWidget(m_removeLogo);
    }
}

QCoro::Task<> ReceiptTemplateScreen::pickLogo()
{
    if (m_logoBusy || !m_deps.logos)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // A picker given in the dependencies replaces the file dialog. Either may take a while, so the
    // flag is checked as soon as it returns; an empty path means that nothing was chosen and the
    // logo stays.
    const QString chosen =
        m_deps.pickImage ? m_deps.pickImage(this)
                         : KivoFileDialog::openFile(this, QString(),
                                                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                    QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    if (chosen.isEmpty() || !*alive)
        co_return;
    m_logoBusy = true;
    rebuildLogo();
    // Lives in the coroutine's frame until the end, so the prepared file is still there during the
    // upload; the directory is deleted with it afterwards. If it could not be created, the chosen
    // file is sent unchanged.
    QTemporaryDir work;
    const QString file = work.isValid() ? preparedLogo(chosen, work.path()) : chosen;
    // Its own reference to the repository keeps it in existence for the upload even if the screen,
    // and m_deps with it, is destroyed meanwhile.
    const std::shared_ptr<StoreLogoRepository> logos = m_deps.logos;
    const std::optional<QString> url = co_await logos->upload(file, m_storeId);
    if (!*alive)
        co_return;
    m_logoBusy = false;
    // The address is what rebuildLogo() draws from, so it is set before the row is made again. On
    // failure it is left alone and the previous logo appears again.
    if (url) {
        if (m_store)
            m_store->logoUrl = *url;
        StoreLogo::forget(*url);
    } else {
        kivoShowSnackBar(this, ReceiptLayoutStrings(l10nOf(this)).logoFailed(), QColor::fromRgba(KivoColors::failure));
    }
    rebuildLogo();
}

// Works like pickLogo(): busy while waiting, then a new row. If the repository reports no removal,
// the address stays and the logo is shown again, without a message.
QCoro::Task<> ReceiptTemplateScreen::removeLogo()
{
    if (m_logoBusy || !m_deps.logos)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_logoBusy = true;
    rebuildLogo();
    const std::shared_ptr<StoreLogoRepository> logos = m_deps.logos;
    const bool removed = co_await logos->remove(m_storeId);
    if (!*alive)
        co_return;
    m_logoBusy = false;
    if (removed && m_store)
        m_store->logoUrl = QString();
    rebuildLogo();
}

void ReceiptTemplateScreen::retranslate()
{
    // Texts are set while the widgets are made, so a new language means a new page. While the
    // layout is still loading this does nothing, and the later build uses the language of that
    // moment.
    buildPage();
}

void ReceiptTemplateScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // Rebuilds when the window passes from narrow to wide or back, not at each step of a resize.
    // If kWideFrom were 1000, going from 1100 to 1050 would keep the page, and going on to 990
    // would build it again.
    if (!m_loading && (width() >= kWideFrom) != m_wide)
        buildPage();
}
