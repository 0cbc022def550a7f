#pragma once

#include "core/widgets/kivo_page.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class KivoFilterChip;
class KivoTextField;
class QVBoxLayout;
class Session;

// The current store's orders placed by buyers through the chat assistant, as the server
// reports them: filtered by status with chips, or found by the reference code a buyer reads
// out at the counter. It only reads; nothing is stored or sent back.
class AgentOrdersScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        std::shared_ptr<const Session> session;
        // Opens a link ("tel:...") with the desktop; its outcome is not looked at.
        std::function<bool(const QUrl &)> openUrl;
    };

    explicit AgentOrdersScreen(Dependencies deps, QWidget *parent = nullptr);
    ~AgentOrdersScreen() override;

    // Asks the server for the orders with the current filter and reference.
    QCoro::Task<> load();

    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    QString statusFilter() const { return m_status; }
    QString reference() const { return m_reference; }
    const QList<QJsonObject> &orders() const { return m_orders; }
    KivoTextField *referenceField() const { return m_referenceField; }
    QList<KivoFilterChip *> chips() const { return m_chips; }
    void setStatusFilter(const QString &status);
    // Calls the buyer: "tel:" and the phone's digits (a leading "+" kept); nothing without digits.
    void callBuyer(const QString &phone);

    // The status label and colour of an order status.
    static QString statusLabel(const QString &status, bool french);
    static QColor statusColour(const QString &status);

protected:
    void retranslate() override;

private:
    void buildFrame();
    void rebuildList();

    Dependencies m_deps;
    QList<QJsonObject> m_orders;
    bool m_loading = true;
    bool m_failed = false;
    QString m_status = QStringLiteral("all");
    QString m_reference;
    int m_generation = 0;
    KivoTextField *m_referenceField = nullptr;
    QList<KivoFilterChip *> m_chips;
    QWidget *m_chipRow = nullptr;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_list = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
