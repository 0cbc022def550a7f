#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/tables.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"
#include "features/devices/domain/product_unit.h"
#include "features/invoices/domain/invoice.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class InvoiceOps;
class InvoiceRepository;
class KivoButton;
class KivoFilterChip;
class KivoSheetContent;
class KivoTextField;
class ProductUnitRepository;
class QLabel;
class QVBoxLayout;
class StockLedgerOps;
class Session;

// The form of a new invoice: products (or single serialised units) with quantities, the
// customer, how they will pay (with a notice while the store's details for that way are
// missing), a discount (never above the subtotal), a due date and notes. "Issue invoice"
// hands it to the invoice book, shows the new number and closes the form.
class CreateInvoiceScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<InvoiceRepository> invoices;
        std::shared_ptr<InvoiceOps> book;      // the store's payment details
        std::shared_ptr<StockLedgerOps> stock; // the products a line is picked from
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<const Session> session;
    };

    explicit CreateInvoiceScreen(Dependencies deps, QWidget *parent = nullptr);

    QList<InvoiceLine> lines() const { return m_lines; }
    InvoicePaymentMethod method() const { return m_method; }
    std::optional<QDate> dueDate() const { return m_dueDate; }
    qint64 subtotal() const;
    // The typed discount, kept between 0 and the subtotal.
    qint64 discount() const;
    qint64 total() const;
    bool detailsMissing() const;
    QString errorText() const { return m_error; }

    KivoButton *addButton() const { return m_add; }
    KivoButton *issueButton() const { return m_issue; }
    QWidget *missingNotice() const { return m_notice; }
    KivoTextField *field(const QString &name) const;
    QList<KivoFilterChip *> methodChips() const { return m_chips; }
    QWidget *lineRow(int index) const;
    QWidget *dueDateRow() const { return m_dueRow; }

    void chooseMethod(InvoicePaymentMethod method);
    void setDueDate(const QDate &date);
    // The product sheet; a product chosen there is added (its unit asked for first when
    // the product has in-stock pieces that no unpaid invoice holds).
    void addItem();
    void issue();
    // The name a product is listed and invoiced under.
    QString productName(const LocalProduct &product) const;

protected:
    void retranslate() override;

private:
    void build();
    void refresh();
    void rebuildLines();
    void productChosen(const LocalProduct &product);
    void addLine(const LocalProduct &product, const std::optional<ProductUnit> &unit);
    void changeQuantity(int index, qint64 delta);
    void openDuePicker();
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;

    Dependencies m_deps;
    QList<InvoiceLine> m_lines;
    InvoicePaymentMethod m_method = InvoicePaymentMethod::cash;
    std::optional<QDate> m_dueDate;
    QVariantMap m_details;
    bool m_busy = false;
    QString m_error;

    QVBoxLayout *m_linesBox = nullptr;
    QList<QWidget *> m_lineRows;
    KivoButton *m_add = nullptr;
    KivoTextField *m_name = nullptr;
    KivoTextField *m_phone = nullptr;
    KivoTextField *m_address = nullptr;
    KivoTextField *m_discount = nullptr;
    KivoTextField *m_notes = nullptr;
    QList<KivoFilterChip *> m_chips;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QWidget *m_dueRow = nullptr;
    QLabel *m_dueText = nullptr;
    QLabel *m_subtotal = nullptr;
    QWidget *m_discountRow = nullptr;
    QLabel *m_discountValue = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_errorLabel = nullptr;
    KivoButton *m_issue = nullptr;
};
