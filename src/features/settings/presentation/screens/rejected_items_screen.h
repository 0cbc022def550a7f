#pragma once

#include "core/widgets/kivo_page.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class QPushButton;

// The uploads the server refused for good, of the current store (of every store without
// one), newest first: what each was, why it was refused, its amount when it carried one, and
// "Retry" (back into the upload queue under the same id) or "Discard".
class RejectedItemsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        std::function<std::optional<QString>()> currentStoreId;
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

    // The amount a payload carried ("grandTotal", "amount", "amountPaid" or "total"), if any.
    static std::optional<double> amountOf(const QString &payload);

protected:
    void retranslate() override { rebuild(); }

private:
    void rebuild();

    Dependencies m_deps;
    QList<QVariantMap> m_items;
    QString m_error;
    QMap<QString, QWidget *> m_cards;
};
