#pragma once

#include "core/storage/database/dead_letter_ops.h"
#include "core/sync/sync_pass_request.h"
#include "core/widgets/kivo_page.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class DeadLetterOps;
class QPushButton;

// The uploads the server refused for good, of the current store (of every store without
// one), newest first: what each was, why it was refused (in the application's words, never
// an error's own text), its amount when it carried one, and "Retry" or "Discard".
//
// "Retry" puts the row back into the upload queue under the same id and asks for a pass; the
// screen then says whether it was sent, or, when it is refused again, why (the card comes
// back). A newer change of the same row already queued wins: the older one is dropped, and
// the screen says so.
class RejectedItemsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<DeadLetterOps> deadLetters;
        std::function<std::optional<QString>()> currentStoreId;
        SyncPassRequest requestSync; // asks for an upload pass after a retry
    };
    explicit RejectedItemsScreen(Dependencies deps, QWidget *parent = nullptr);

    // The dead letters shown (none after a failed read), and the failure's message.
    QList<QVariantMap> items() const { return m_items; }
    QString error() const { return m_error; }
    // The card of a dead letter: its title, reason and amount texts, and its two buttons.
    QWidget *card(const QString &id) const;
    QStringList cardTexts(const QString &id) const;

    void load();
    void retry(const QString &id);
    void discard(const QString &id);
    // The last word the screen said about a retry (empty before any).
    QString notice() const { return m_notice; }

    // The amount a payload carried ("grandTotal", "amount", "amountPaid" or "total"), if any.
    static std::optional<double> amountOf(const QString &payload);

protected:
    void retranslate() override { rebuild(); }

signals:
    // A retried item was sent, or refused again.
    void retrySettled(const QString &id);

private:
    void rebuild();
    void follow(const QString &id);
    void say(const QString &text, QRgb colour);

    Dependencies m_deps;
    QList<QVariantMap> m_items;
    QString m_error;
    QString m_notice;
    QMap<QString, QWidget *> m_cards;
    QMap<QString, OpsWatch<RetryProgress>> m_retries;
};
