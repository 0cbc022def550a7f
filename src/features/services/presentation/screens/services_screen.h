#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/services/data/models/store_service_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class Navigator;
class KivoTextField;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ServiceRepository;
class ServicesStrings;

// A grey icon, a title, an optional line and an optional outlined button (shown only when
// both its label and its action are given), centred: the catalogue's error and empty states.
class ServicesCenteredMessage : public QWidget {
    Q_OBJECT
public:
    explicit ServicesCenteredMessage(QWidget *parent = nullptr);
    void set(const QString &icon, const QString &title, const QString &subtitle = {}, const QString &action = {},
             std::function<void()> onAction = {});
    QString title() const;
    QString subtitle() const;
    KivoButton *actionButton() const { return m_button; }

private:
    QString m_icon;
    QWidget *m_glyph = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    KivoButton *m_button = nullptr;
};

// One service of the catalogue: the name, the category and "<n> min" joined by " · ", the
// price in the store's currency (or "Price on request"), and a delete button. A tap opens it.
class ServiceCard : public QWidget {
    Q_OBJECT
public:
    ServiceCard(const StoreServiceModel &service, const ServicesStrings &texts, const QString &price,
                QWidget *parent = nullptr);
    const StoreServiceModel &service() const { return m_service; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *priceLabel() const { return m_price; }
    QWidget *deleteButton() const { return m_delete; }
    // "category · 30 min" (the parts that are set); empty when neither is.
    static QString detailText(const StoreServiceModel &service, const ServicesStrings &texts);

signals:
    void openRequested();
    void deleteRequested();

private:
    StoreServiceModel m_service;
    QLabel *m_name = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_price = nullptr;
    QWidget *m_delete = nullptr;
};

// "/services": the current store's service catalogue with a search, loaded from the server
// (the local rows when it cannot be reached). "Add service" and a tap on a card open the
// service form as a pushed page; each card's delete button asks first. The body shows the
// first that applies: a placeholder while loading, the error with "Retry", the empty
// state, else the cards (pull down to load again). A page: the way back goes back.
class ServicesScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ServiceRepository> services;
        std::shared_ptr<const Session> session; // the current store
        std::shared_ptr<Navigator> navigator;   // opens the form, goes back
    };
    enum class Body { loading, error, empty, list };

    explicit ServicesScreen(Dependencies deps, QWidget *parent = nullptr);
    ~ServicesScreen() override;

    // ---- state ---------------------------------------------------------------------------
    const QList<StoreServiceModel> &services() const { return m_services; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    QString query() const { return m_query; }
    // What the page's body shows now (the page's own body() is the widget holding it).
    Body body() const;
    // The loaded services whose lower-cased name holds the lower-cased query (all of them
    // for an empty query), in their order.
    static QList<StoreServiceModel> visible(const QList<StoreServiceModel> &services, const QString &query);
    QList<StoreServiceModel> visibleServices() const { return visible(m_services, m_query); }

    // ---- the controls --------------------------------------------------------------------
    KivoTextField *searchField() const { return m_search; }
    KivoButton *addButton() const { return m_add; }
    QScrollArea *listArea() const { return m_scroll; }
    ServicesCenteredMessage *errorMessage() const { return m_errorPage; }
    ServicesCenteredMessage *emptyMessage() const { return m_emptyPage; }
    QList<ServiceCard *> cards() const;
    ServiceCard *card(const QString &serviceId) const;

    // ---- actions -------------------------------------------------------------------------
    // Loads the catalogue of the current store (only the latest load's answer is shown).
    QCoro::Task<> load();
    // Pushes the service form (none: a new service); a save loads the catalogue again.
    void openEditor(const std::optional<StoreServiceModel> &service);
    // Asks "Delete service?" and deletes on "Delete".
    void confirmDelete(const StoreServiceModel &service);

signals:
    // A load ended and its answer is shown.
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void retranslate() override;

private:
    void buildUi();
    void refresh();
    void rebuildCards();
    void placeAddButton();
    void startLoad();
    void deleteService(const StoreServiceModel &service);
    std::optional<StoreModel> currentStore() const;

    Dependencies m_deps;
    QList<StoreServiceModel> m_services;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_query;
    quint64 m_generation = 0;

    KivoTextField *m_search = nullptr;
    QStackedWidget *m_states = nullptr;
    QWidget *m_placeholder = nullptr;
    ServicesCenteredMessage *m_errorPage = nullptr;
    ServicesCenteredMessage *m_emptyPage = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    KivoButton *m_add = nullptr;
};
