#pragma once

#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/import/data/product_import.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class KivoButton;
class ProductImportService;
class QComboBox;
class QTableWidget;

// The four-step import of a spreadsheet of products into the current store: the intro (with
// the template file), the mapping of columns to fields, the review of every row with the
// choice for products that already exist, and the result with the skipped rows and the undo.
// Closes with true after "Done" or a successful undo; the back button closes without a result.
class ImportProductsScreen : public KivoPage {
    Q_OBJECT
public:
    enum class Step { intro, mapping, preview, result };

    // A file the user chose: its name and, when it could be read, its bytes.
    struct ChosenFile {
        QString name;
        std::optional<QByteArray> bytes;
    };

    struct Dependencies {
        std::shared_ptr<ProductImportService> service;
        std::shared_ptr<const Session> session; // the current store
        // The open-file dialog ("xlsx", "xls", "csv"); none when cancelled.
        std::function<std::optional<ChosenFile>()> chooseFile;
        // Hands the written template to the desktop; false when it cannot.
        std::function<bool(const QString &path)> shareFile;
        // The application's own (owner-only) temporary folder, where the template is written.
        QString temporaryFolder;
        std::shared_ptr<Navigator> navigator; // where the screen leads, and the way back
    };

    explicit ImportProductsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~ImportProductsScreen() override;

    Step step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    QString errorText() const { return m_error; }
    const ColumnMapping &mapping() const { return m_mapping; }
    const QList<ParsedProductRow> &rows() const { return m_rows; }
    QList<ParsedProductRow> validRows() const;
    QString mode() const { return m_mode; }
    const std::optional<ImportResult> &result() const { return m_result; }
    QTableWidget *previewTable() const { return m_table; }
    QComboBox *mappingBox(ProductImportField field) const;

    QCoro::Task<> downloadTemplate();
    QCoro::Task<> chooseFile();
    void buildPreview();
    void setMode(const QString &mode);
    QCoro::Task<> commit();
    QCoro::Task<> undo();

    static QString fieldLabel(ProductImportField field, bool french);
    static QString issueLabel(ImportIssue issue, bool french);
    static QString skipReasonLabel(const QString &reason, bool french);
    // The template file's content.
    static QByteArray templateBytes();

protected:
    void retranslate() override;

private:
    void rebuild();
    QWidget *buildIntro();
    QWidget *buildMapping();
    QWidget *buildPreviewStep();
    QWidget *buildResult();
    QString storeId() const;
    QString storeName() const;
    void close(bool result);

    Dependencies m_deps;
    Step m_step = Step::intro;
    bool m_busy = false;
    QString m_error;
    SpreadsheetData m_data;
    ColumnMapping m_mapping;
    QList<ParsedProductRow> m_rows;
    QString m_mode = QStringLiteral("skip");
    std::optional<ImportResult> m_result;
    std::shared_ptr<QStringList> m_undoLeft; // the imports the undo still has to remove
    QTableWidget *m_table = nullptr;
    QList<QComboBox *> m_boxes;
    KivoButton *m_continue = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
