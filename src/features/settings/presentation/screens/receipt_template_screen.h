#pragma once

#include "core/models/store_model.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/pos/domain/receipt_template.h"
#include "features/settings/presentation/widgets/receipt_preview.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class KivoSwitch;
class KivoTextField;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ReceiptTemplateRepository;
class Session;
class StoreLogoRepository;

// The sheet that adds one of the shop's own lines: the text, "Leave a blank to write on" and
// "Print in bold"; Save (Return in the text) or Cancel.
class AddReceiptLineDialog : public KivoSheetContent {
    Q_OBJECT
public:
    explicit AddReceiptLineDialog(QWidget *openedFrom);

    KivoTextField *textField() const { return m_text; }
    QCheckBox *blankBox() const { return m_blank; }
    QCheckBox *boldBox() const { return m_bold; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    ReceiptCustomLine line() const;

private:
    KivoTextField *m_text = nullptr;
    QCheckBox *m_blank = nullptr;
    QCheckBox *m_bold = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The owner's design of the current store's receipt: the paper, which blocks print and in
// what order (required blocks stay), a line under the shop name, a closing line, the shop's
// own lines and the logo, with a live preview drawn by the real receipt builder a quiet
// moment after each change. Save stores the layout and queues it for the server; the reset
// (shown while the blocks, lines or paper differ from the standard layout) goes back to the
// standard receipt. Leaving discards unsaved changes.
class ReceiptTemplateScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ReceiptTemplateRepository> templates;
        std::shared_ptr<StoreLogoRepository> logos;
        std::shared_ptr<const Session> session;
        // Asks for a picture file; an empty text when none was chosen (default: a file dialog).
        std::function<QString(QWidget *)> pickImage;
    };

    static constexpr int kWideFrom = 900;

    explicit ReceiptTemplateScreen(Dependencies deps, QWidget *parent = nullptr);
    ~ReceiptTemplateScreen() override;

    const ReceiptTemplate &layout() const { return m_template; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isLogoBusy() const { return m_logoBusy; }
    QString logoUrl() const;
    ReceiptPreview *preview() const { return m_preview; }
    QToolButton *resetButton() const { return m_reset; }
    KivoButton *saveButton() const { return m_save; }
    KivoTextField *headerField() const { return m_header; }
    KivoTextField *footerField() const { return m_footer; }
    QPushButton *addLineButton() const { return m_addLine; }
    QPushButton *logoButton() const { return m_logoButton; }
    QToolButton *removeLogoButton() const { return m_removeLogo; }
    // The switch of a block (none for a required block).
    KivoSwitch *switchOf(ReceiptBlock block) const;
    QPushButton *paperButton(ReceiptPaper paper) const;
    // The close buttons of the custom lines, in order.
    QList<QToolButton *> lineRemoveButtons() const { return m_lineRemoves; }
    bool isWideArrangement() const { return m_wide; }

    void toggleBlock(ReceiptBlock block);
    // Moves the block at `from` so that it lands before the block now at `to` (`to` may be the
    // length of the list).
    void reorderBlock(int from, int to);
    void setPaper(ReceiptPaper paper);
    // Opens the add-line dialog (what the add button does).
    AddReceiptLineDialog *openAddLine();
    void removeCustomLine(int index);
    QCoro::Task<> save();
    // Asks before going back to the standard receipt.
    void askReset();
    QCoro::Task<> pickLogo();
    QCoro::Task<> removeLogo();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    void buildPage();
    void setTemplate(ReceiptTemplate layout);
    void rebuildBlocks();
    void rebuildLines();
    void rebuildLogo();
    void refreshPreview();
    ReceiptPreview::Inputs previewInputs(const QString &header, const QString &footer) const;
    void applyAddedLine(const ReceiptCustomLine &line);
    QCoro::Task<> reset();
    bool eventFilter(QObject *watched, QEvent *event) override;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<StoreModel> m_store;
    QString m_storeId;
    ReceiptTemplate m_template = ReceiptTemplate::standard();
    bool m_loading = true;
    bool m_saving = false;
    bool m_logoBusy = false;
    bool m_wide = false;

    QToolButton *m_reset = nullptr;
    KivoButton *m_save = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_editor = nullptr;
    ReceiptPreview *m_preview = nullptr;
    QList<QPushButton *> m_paperButtons;
    QWidget *m_logoRow = nullptr;
    QPushButton *m_logoButton = nullptr;
    QToolButton *m_removeLogo = nullptr;
    QVBoxLayout *m_blocks = nullptr;
    QList<QWidget *> m_blockTiles;
    QList<std::pair<ReceiptBlock, KivoSwitch *>> m_switches;
    KivoTextField *m_header = nullptr;
    KivoTextField *m_footer = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QList<QToolButton *> m_lineRemoves;
    QPushButton *m_addLine = nullptr;
    int m_dragFrom = -1;
};
