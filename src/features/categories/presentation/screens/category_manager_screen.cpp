/*
 * Shows a store's category templates as a list of rows and leads from there to the editor, to a
 * copy or to a delete. load() reads the templates and their usage counts for the session's store
 * into members, and rebuild() then makes a whole new page body from those members, with buildRow()
 * filling the lookup maps by template id. Taps on a row come in through eventFilter(), while the
 * row menus and the "New category" button use signals. Both lead to openEditor(), duplicate() or
 * confirmDelete(), and a save or a confirmed delete runs load() again, so the list is refreshed
 * from the repository, not patched in place.
 */
#include "features/categories/presentation/screens/category_manager_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_field_label.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

} // namespace

// Puts a centred spinner in as the body, then starts load(), whose rebuild() replaces it with the
// list. The spinner has to be set before load() starts, or it would cover the finished list.
CategoryManagerScreen::CategoryManagerScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("categoryManager"));
    const CategoryTexts s = CategoryTexts::at(parent ? static_cast<QObject *>(parent) : this);
    setTitle(s.t("Categories", "Catégories"));
    auto *loading = new QWidget(this);
    auto *l = new QVBoxLayout(loading);
    l->addStretch();
    l->addWidget(new KivoLoading(36, loading), 0, Qt::AlignCenter);
    l->addStretch();
    setBody(loading);
    Guarded::startDetached(load());
}

// Runs at construction, after a save reported by the editor and after a delete. deps.session must
// be set, as it is dereferenced at once, while a missing repository or store is accepted and gives
// a list without rows. Both ways out clear m_loading, rebuild and emit loaded().
QCoro::Task<> CategoryManagerScreen::load()
{
    std::shared_ptr<bool> alive = m_alive;
    const QString storeId = m_deps.session->storeId().value_or(QString());
    // Without a store or a repository m_storeId is left as it was, which is empty on a first load.
    // openEditor() and duplicate() test it, so the "New category" button then does nothing.
    if (storeId.isEmpty() || !m_deps.templates) {
        m_loading = false;
        rebuild();
        emit loaded();
        co_return;
    }
    // Comes before the reads because load() also runs after a save or a delete, and the list must
    // then show that change.
    m_deps.templates->invalidate(storeId);
    const QList<CategoryTemplate> all = m_deps.templates->all(storeId);
    const QHash<QString, int> usage = m_deps.templates->usageCounts(storeId);
    // The members change once both reads are done, so an exception from either one leaves the list
    // on screen and its data as they were.
    m_storeId = storeId;
    m_templates = all;
    m_usage = usage;
    m_loading = false;
    rebuild();
    emit loaded();
}

// Goes through the templates twice, own ones first and built-ins second, which is the order in
// which rebuild() lays them out. An id without an entry in m_rows is left out.
QStringList CategoryManagerScreen::rowIds() const
{
    QStringList ids;
    for (const bool builtIn : {false, true})
        for (const CategoryTemplate &t : m_templates)
            if (t.isBuiltIn == builtIn && m_rows.contains(t.id))
                ids << t.id;
    return ids;
}

// Gives the full subtitle, not the shortened text on the label, and an empty string for an id
// without a row.
QString CategoryManagerScreen::subtitleOf(const QString &id) const
{
    return m_subtitles.value(id);
}

// Null for an id without a row. The pointer belongs to the current body, so ask again after a
// rebuild.
QMenu *CategoryManagerScreen::menuFor(const QString &id) const
{
    return m_menus.value(id);
}

// Makes the page from scratch out of m_templates and m_usage. The three maps are emptied first
// because they describe the rows of the previous body; buildRow() fills them again. Widget
// pointers taken from this screen earlier must not be kept across this call.
void CategoryManagerScreen::rebuild()
{
    const CategoryTexts s = CategoryTexts::at(this);
    m_rows.clear();
    m_menus.clear();
    m_subtitles.clear();
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("categoryManagerList"));
    QVBoxLayout *layout = column.layout;
    QWidget *content = column.content;
    layout->setSpacing(8);
    const QString grey = KivoColors::css(KivoColors::secondaryText);
    auto *intro = new QLabel(s.t("Build a product type once, reuse it on every intake.",
                                 "Créez un type de produit une fois, réutilisez-le à chaque ajout."),
                             content);
    intro->setWordWrap(true);
    AppStyle::mark(intro, AppStyle::Look::caption);
    layout->addWidget(intro);
    auto heading = [&](const QString &text) {
        auto *h = new QLabel(text, content);
        h->setObjectName(QStringLiteral("sectionHeading"));
        AppStyle::mark(h, AppStyle::Look::cardTitle);
        h->setContentsMargins(0, 12, 0, 0);
        layout->addWidget(h);
    };
    heading(s.t("Your categories", "Vos catégories"));
    int own = 0;
    // Counts the store's own rows while adding them. With none, a dashed card takes their place
    // below the heading, and showsEmptyCard() reports it.
    for (const CategoryTemplate &t : m_templates)
        if (!t.isBuiltIn) {
            layout->addWidget(buildRow(t, content));
            ++own;
        }
    m_emptyCard = own == 0;
    if (m_emptyCard) {
        auto *empty = new QFrame(content);
        empty->setObjectName(QStringLiteral("emptyCustom"));
        AppStyle::mark(empty, AppStyle::Look::dashedPanel);
        auto *ec = new QVBoxLayout(empty);
        auto *et = new QLabel(s.t("No categories of your own yet", "Pas encore de catégorie personnelle"), empty);
        AppStyle::mark(et, AppStyle::Look::strongLabel);
        auto *ex = new QLabel(s.t("Duplicate a Kivo category to customise it, or build one from scratch.",
                                  "Dupliquez une catégorie Kivo pour la personnaliser, ou créez la vôtre."),
                              empty);
        ex->setWordWrap(true);
        AppStyle::mark(ex, AppStyle::Look::caption);
        ec->addWidget(et);
        ec->addWidget(ex);
        layout->addWidget(empty);
    }
    heading(s.t("Kivo categories", "Catégories Kivo"));
    auto *caption = new QLabel(s.t("Kivo categories can't be edited. Duplicate it to make it yours.",
                                   "Les catégories Kivo ne sont pas modifiables. Dupliquez-la pour l'adapter."),
                               content);
    caption->setWordWrap(true);
    AppStyle::mark(caption, AppStyle::Look::smallCaption);
    layout->addWidget(caption);
    for (const CategoryTemplate &t : m_templates)
        if (t.isBuiltIn)
            layout->addWidget(buildRow(t, content));
    layout->addSpacing(72);
    layout->addStretch();

    auto *page = new QWidget(this);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(column.root, 1);
    // The button goes into the page below the column, not among the rows, and m_new is pointed at
    // the new one on each rebuild.
    m_new = new QPushButton(s.t("New category", "Nouvelle catégorie"), page);
    m_new->setObjectName(QStringLiteral("newCategory"));
    m_new->setCursor(Qt::PointingHandCursor);
    m_new->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white, 20));
    m_new->setMinimumHeight(52);
    AppStyle::mark(m_new, AppStyle::Look::floatingButton);
    connect(m_new, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    auto *fab = new QHBoxLayout;
    fab->setContentsMargins(16, 0, 16, 16);
    fab->addStretch();
    fab->addWidget(m_new);
    stack->addLayout(fab);
    setBody(page);
}

// Builds the row of one template and records its widget, menu and subtitle under the template's
// id. Ids must therefore be unique in the list: a second row with the same id would replace the
// first one in the maps.
QWidget *CategoryManagerScreen::buildRow(const CategoryTemplate &t, QWidget *parent)
{
    const CategoryTexts s = CategoryTexts::at(this);
    const bool french = s.isFrench();
    const QColor colour = t.color();
    auto *row = new QFrame(parent);
    // Dots in the id become underscores in the object name, so an id "a.b" gives "managerRow_a_b".
    // The real id is kept in the "templateId" property.
    row->setObjectName(QStringLiteral("managerRow_") + QString(t.id).replace(QLatin1Char('.'), QLatin1Char('_')));
    row->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(row, AppStyle::Look::outlinedTile);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 6, 10);
    QLabel *icon = categoryIconBadge(t.iconKey, colour, row);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    auto *name = new QLabel(CategoryTexts::pick(french, t.nameEn, t.nameFr), row);
    AppStyle::mark(name, AppStyle::Look::strongLabel);
    nameRow->addWidget(name);
    if (t.isBuiltIn) {
        auto *badge = new KivoTint(QStringLiteral("Kivo"), row);
        badge->setObjectName(QStringLiteral("lockBadge"));
        badge->setFill(QColor::fromRgba(KivoColors::secondaryText), 0.12);
        badge->setTextColour(QColor::fromRgba(KivoColors::secondaryText));
        badge->setRadius(6);
        badge->setPadding(6, 0);
        QFont badgeFont = badge->font();
        badgeFont.setPixelSize(11);
        badgeFont.setWeight(QFont::Bold);
        badge->setFont(badgeFont);
        auto *lock = new QLabel(row);
        lock->setPixmap(KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::secondaryText), 12)
                            .pixmap(12, 12));
        nameRow->addWidget(lock);
        nameRow->addWidget(badge);
    }
    nameRow->addStretch();
    texts->addLayout(nameRow);
    QStringList parts;
    const QString tagline = CategoryTexts::pick(french, t.taglineEn.value_or(QString()), t.taglineFr);
    // A template without a tagline shows its number of fields instead, and the usage is added only
    // above zero. With no tagline, 3 fields and 2 uses, the parts are fieldCount(3) and usage(2)
    // joined by a dot; with a tagline and no uses, the tagline stands alone.
    parts << (tagline.isEmpty() ? s.fieldCount(int(t.fields.size())) : tagline);
    const int used = m_usage.value(t.id, 0);
    if (used > 0)
        parts << s.usage(used);
    const QString subtitleText = parts.join(QStringLiteral("  ·  "));
    m_subtitles.insert(t.id, subtitleText);
    auto *subtitle = new QLabel(row);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    // The label gets at most 420 pixels of text, with an ellipsis at the end; the uncut text stays
    // in m_subtitles.
    subtitle->setText(subtitle->fontMetrics().elidedText(subtitleText, Qt::ElideRight, 420));
    AppStyle::mark(subtitle, AppStyle::Look::smallCaption);
    texts->addWidget(subtitle);
    auto *more = new QToolButton(row);
    more->setObjectName(QStringLiteral("rowMenu"));
    more->setAutoRaise(true);
    AppStyle::mark(more, AppStyle::Look::plainToolButton);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setIcon(KivoIcons::material(QStringLiteral("more_vert"), QColor::fromRgba(KivoColors::secondaryText), 20));
    auto *menu = new QMenu(more);
    // Built-in templates get "Duplicate" alone; own templates get "Edit", "Duplicate" and
    // "Delete", in that order. The actions capture the template by value, because load() replaces
    // m_templates and a reference into it would not survive that.
    if (!t.isBuiltIn)
        connect(menu->addAction(
                    KivoIcons::material(QStringLiteral("edit"), QColor::fromRgba(KivoColors::secondaryText), 16),
                    s.t("Edit", "Modifier")),
                &QAction::triggered, this, [this, t] { openEditor(t); });
    connect(menu->addAction(
                KivoIcons::material(QStringLiteral("content_copy"), QColor::fromRgba(KivoColors::secondaryText), 16),
                s.t("Duplicate", "Dupliquer")),
            &QAction::triggered, this, [this, t] { duplicate(t); });
    if (!t.isBuiltIn)
        connect(menu->addAction(
                    KivoIcons::material(QStringLiteral("delete_outline"), QColor::fromRgba(KivoColors::failure), 16),
                    s.t("Delete", "Supprimer")),
                &QAction::triggered, this, [this, t] { confirmDelete(t); });
    more->setMenu(menu);
    m_menus.insert(t.id, menu);
    h->addWidget(icon);
    h->addLayout(texts, 1);
    h->addWidget(more);
    // This property is how eventFilter() knows a row from other watched widgets and finds its
    // template, so it must be set on each widget that should react like a row.
    row->setProperty("templateId", t.id);
    row->installEventFilter(this);
    m_rows.insert(t.id, row);
    return row;
}

// Turns a left click on a row into its main action: the editor for an own template, a copy for a
// built-in one. Presses are swallowed with whichever button they come, so they do not travel on to
// the parent widgets; the action waits for the release. The menu button handles its own clicks.
bool CategoryManagerScreen::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && event->type() == QEvent::MouseButtonPress && w->property("templateId").isValid())
        return true;
    if (w && event->type() == QEvent::MouseButtonRelease && w->property("templateId").isValid() &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const QString id = w->property("templateId").toString();
        for (const CategoryTemplate &t : m_templates)
            if (t.id == id) {
                if (t.isBuiltIn)
                    duplicate(t);
                else
                    openEditor(t);
                // Leave the loop right after the call: if the editor reports a save before the
                // call returns, load() has replaced the list being looped over.
                break;
            }
        return true;
    }
    return KivoPage::eventFilter(watched, event);
}

// Opens the editor for a given template, or for a new one when there is none. Returns without
// effect as long as no store is loaded. A callback in the dependencies takes precedence over the
// navigator, and with neither of them nothing opens.
void CategoryManagerScreen::openEditor(const std::optional<CategoryTemplate> &categoryTemplate)
{
    if (m_storeId.isEmpty())
        return;
    // The editor may report back after this screen is gone, so the callback holds a QPointer and
    // checks it. A cancelled edit reports false and leaves the list alone.
    QPointer<CategoryManagerScreen> self = this;
    auto done = [self](bool saved) {
        if (self && saved)
            Guarded::startDetached(self->load());
    };
    if (m_deps.openEditor) {
        m_deps.openEditor(this, m_storeId, categoryTemplate, done);
        return;
    }
    if (!m_deps.navigator)
        return;
    // A new template travels as an invalid QVariant. On the way back, an invalid result, as well
    // as false, counts as not saved.
    m_deps.navigator->open(
        this, CategoryEditorRoute{m_storeId, categoryTemplate ? QVariant::fromValue(*categoryTemplate) : QVariant()},
        [done](const QVariant &result) { done(result.isValid() && result.toBool()); });
}

// Makes the copy in memory and hands it to the editor as the template to edit. The list gains a
// row only if the editor then reports a save, which runs load().
void CategoryManagerScreen::duplicate(const CategoryTemplate &categoryTemplate)
{
    if (m_storeId.isEmpty() || !m_deps.templates)
        return;
    KivoHaptics::lightImpact();
    const CategoryTexts s = CategoryTexts::at(this);
    // The copy gets a fresh UUID as its id, so saving it does not collide with the source, and it
    // is made for the current store even when the source is built in.
    const CategoryTemplate copy = m_deps.templates->cloneOf(
        categoryTemplate, s.copySuffix(), QUuid::createUuid().toString(QUuid::WithoutBraces), m_storeId);
    openEditor(copy);
}

// Asks first and deletes in the dialog's callback, so this method returns before anything is
// removed.
void CategoryManagerScreen::confirmDelete(const CategoryTemplate &categoryTemplate)
{
    const CategoryTexts s = CategoryTexts::at(this);
    const int n = m_usage.value(categoryTemplate.id, 0);
    KivoConfirmDialog::Texts texts;
    texts.title = s.t("Delete this category?", "Supprimer cette catégorie ?");
    texts.message =
        s.t("Products already added keep their details. You just won't be able to pick this category again.",
            "Les produits déjà ajoutés gardent leurs détails. Vous ne pourrez simplement plus choisir cette "
            "catégorie.");
    // The usage line appears only for a template that products use, with the count from the last
    // load().
    if (n > 0)
        texts.message += QStringLiteral("\n\nⓘ ") + s.usage(n);
    texts.cancel = s.cancel();
    texts.confirm = s.t("Delete", "Supprimer");
    texts.destructive = true;
    QPointer<CategoryManagerScreen> self = this;
    // The id is copied for the callback, since the template passed in may no longer exist when the
    // user answers.
    const QString id = categoryTemplate.id;
    m_dialog = KivoConfirmDialog::ask(this, texts, [self, id](bool confirmed) {
        if (!self || !confirmed)
            return;
        // A failed removal is logged and ends the callback, so the success message is not shown
        // and the row stays in the list.
        try {
            self->m_deps.templates->remove(self->m_storeId, id);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Categories] not deleted:" << e.what();
            return;
        }
        KivoHaptics::mediumImpact();
        const CategoryTexts s = CategoryTexts::at(self);
        kivoShowSnackBar(self, s.t("Category deleted", "Catégorie supprimée"), KivoSnack::success);
        Guarded::startDetached(self->load());
    });
}
