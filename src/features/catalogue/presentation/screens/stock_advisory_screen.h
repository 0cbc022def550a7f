#pragma once

#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"
#include "features/devices/domain/stock_advisor.h"

#include <QList>
#include <functional>
#include <memory>

class CategoryOps;
class StockLedgerOps;
class CategoryTemplateRepository;
class KivoTextField;
class ProductUnitRepository;
class Session;
class QScrollArea;
class QVBoxLayout;

// "What's in stock": every model with pieces in stock, its variants and each piece's price
// and condition, searchable by model, variant and IMEI; from a model or one variant it
// prepares the answer for a customer, sent through WhatsApp's click-to-chat or copied.
class StockAdvisoryScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock;   // the store's products
        std::shared_ptr<CategoryOps> categories; // which category each product is filed under
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session; // the current store
        // Opens a link in an outside application (WhatsApp or a browser); failures are ignored.
        std::function<void(const QString &link)> openLink;
        QString chatBase = StockAdvisor::kWhatsAppBase;
    };
    explicit StockAdvisoryScreen(Dependencies deps, QWidget *parent = nullptr);

    // ---- state, for tests ----------------------------------------------------------------
    bool isLoading() const { return m_loading; }
    const QList<ModelAvailability> &models() const { return m_models; }
    KivoTextField *searchField() const { return m_search; }
    // The text of the empty body ("" when models are shown).
    QString emptyText() const;
    // The card of a model by its place, its header (tap to expand) and its buttons.
    QWidget *modelCard(int index) const { return m_cards.value(index); }
    QWidget *modelHeader(int index) const;
    QWidget *sendButton(int index) const;
    QWidget *shareButton(int index, const QString &variantKey) const;
    bool isExpanded(int index) const { return m_expanded.value(index); }
    QString badgeText(int index) const;
    // The model cards built so far: the first kPage models, then a page more whenever the
    // list is scrolled near its end.
    int shownCount() const { return int(m_cards.size()); }
    static constexpr int kPage = 30;

    // Prepares the answer for the model (one variant of it when given) and opens the sheet.
    void answer(int index, const std::optional<QString> &variantKey = std::nullopt);

protected:
    void retranslate() override;

private:
    // Shows the stock of the session's current store.
    void followStore();
    void reload();
    void rebuild();
    void showMore();
    void fillToView();
    void addModelCard(int index);
    void openWhatsApp(const QString &number, const QString &text);
    bool french() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_storeId;
    QList<CategoryTemplate> m_templates;
    QList<ModelAvailability> m_models;
    bool m_loading = true;
    QList<bool> m_expanded;
    QList<QWidget *> m_cards;
    int m_pageLimit = kPage;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_subtitle = nullptr;
    KivoTextField *m_search = nullptr;
    QWidget *m_results = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QLabel *m_empty = nullptr;

public:
    ~StockAdvisoryScreen() override;
};
