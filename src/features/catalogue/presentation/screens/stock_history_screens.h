#pragma once

#include "core/session/session.h"
#include "core/widgets/kivo_page.h"

#include <QJsonObject>
#include <QList>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

class Navigator;
class StockLedgerOps;
class StockMovementListModel;
class KivoCardList;
class InventoryRepository;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// "/inventory/:productId/history": the server's stock history of one product, in the
// server's order, refreshed by pulling the list. A failure keeps what was listed and shows
// its text in red.
class StockHistoryScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<InventoryRepository> inventory;
        std::shared_ptr<const Session> session; // the current store
        std::shared_ptr<Navigator> navigator;   // where the screen leads, and the way back
    };
    StockHistoryScreen(Dependencies deps, QString productId, QString productName, QWidget *parent = nullptr);
    ~StockHistoryScreen() override;

    QCoro::Task<> load();
    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &history() const { return m_history; }
    bool showsEmptyState() const;
    // The shown entries: title, time and change, one text per entry ("title|time|change").
    QStringList entryTexts() const;
    // The entries' cards.
    KivoCardList *list() const { return m_list; }

    // "createdAt" as shown: the date and 24-hour time in the locale's language, as written
    // (no conversion to local time); "--" when missing or not a date.
    static QString timeText(const QJsonValue &createdAt, bool french);

protected:
    void retranslate() override;

private:
    void rebuild();

    Dependencies m_deps;
    QString m_productId;
    QString m_productName;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<QJsonObject> m_history;
    bool m_loading = true;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    StockMovementListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
};

// "/stock-history": the local ledger of one product: its newest movements, the stored
// quantity against the sum of all its movements, and, when they differ, a warning with
// "Correct the count" (which sets the quantity to that sum, never below 0, and queues
// nothing).
class StockLedgerScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock; // the product, its movements and their sum
        std::shared_ptr<Navigator> navigator;  // where the screen leads, and the way back
    };
    StockLedgerScreen(Dependencies deps, QString productId, QString storeId, QString productName,
                      QWidget *parent = nullptr);

    void load();
    void correct();
    bool isLoading() const { return m_loading; }
    qint64 balance() const { return m_balance; }
    qint64 shelfCount() const { return m_shelf; }
    const QList<QVariantMap> &movements() const { return m_movements; }
    bool warningShown() const;
    QWidget *correctButton() const { return m_correct; }
    // The shown rows: label, delta and note ("label|delta|time|note").
    QStringList rowTexts() const;
    // The movements' cards.
    KivoCardList *list() const { return m_list; }

    // The icon name of a reason (the sync arrows for an unknown one).
    static QString reasonIcon(const QString &reason);

protected:
    void retranslate() override;

private:
    void rebuild();
    // The warning that the stored quantity is not the sum of the movements, with its button.
    QWidget *buildWarning(QWidget *parent);

    Dependencies m_deps;
    QString m_productId;
    QString m_storeId;
    QString m_productName;
    QList<QVariantMap> m_movements;
    qint64 m_balance = 0;
    qint64 m_shelf = 0;
    bool m_loading = true;
    QStackedWidget *m_stack = nullptr;
    QVBoxLayout *m_column = nullptr; // what is above the movements
    StockMovementListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    QWidget *m_warning = nullptr;
    QWidget *m_correct = nullptr;
};
