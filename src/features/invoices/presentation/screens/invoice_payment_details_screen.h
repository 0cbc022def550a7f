#pragma once

#include "core/widgets/kivo_page.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class InvoiceOps;
class KivoButton;
class KivoTextField;
class Session;

// The accounts printed on the current store's invoices so customers know where to pay: a name
// and a number for MTN Mobile Money and for Orange Money, a bank with account name and
// number. Values are stored trimmed and only when not empty; saving replaces the whole set, so
// a cleared field removes its key. The details stay on this device (nothing is queued).
class InvoicePaymentDetailsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<InvoiceOps> book; // where the details are kept
        std::shared_ptr<const Session> session;
    };

    // The keys in the order of the form.
    static const QStringList &keys();
    // The object to store: each field trimmed, under its key when not empty.
    static QVariantMap detailsFrom(const QList<std::pair<QString, QString>> &fields);

    explicit InvoicePaymentDetailsScreen(Dependencies deps, QWidget *parent = nullptr);

    KivoTextField *field(const QString &key) const;
    KivoButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

    void save();

protected:
    void retranslate() override;

private:
    void build();
    void load();
    QString currentStoreId() const;

    Dependencies m_deps;
    QList<std::pair<QString, KivoTextField *>> m_fields;
    KivoButton *m_save = nullptr;
    bool m_saving = false;
};
