#pragma once

#include "core/models/change_iou_model.h"
#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/storage/database/ops_support.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_page.h"

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ChangeIouRepository;
class KivoButton;
class Navigator;
class QLabel;
class QVBoxLayout;

// One note of the pending list: its code and amount, the customer, the issue date and
// "Settle". A tap opens the note; while settling is allowed, dragging it towards the end edge
// past a third of its width settles it (a green band with a white check shows behind it).
class ChangeNoteRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> settle;
        std::function<void()> open;
    };
    ChangeNoteRow(const ChangeIouModel &note, const KivoCurrency &currency, bool french, bool maySettle,
                  Actions actions, QWidget *parent = nullptr);

    const ChangeIouModel &note() const { return m_note; }
    KivoButton *settleButton() const { return m_settle; }
    QWidget *face() const { return m_face; }
    double offset() const { return m_offset; }
    bool swipes() const { return m_maySettle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setOffset(double offset);

    ChangeIouModel m_note;
    bool m_maySettle;
    Actions m_actions;
    KivoCard *m_face = nullptr;
    KivoButton *m_settle = nullptr;
    double m_offset = 0;
    double m_pressX = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    QVariantAnimation m_back;
};

// The current store's change notes still owed, newest first, under their total: a permitted
// member settles a note with its button or by swiping it towards the end; a tap elsewhere on a
// note opens it by its code on the redeem page. "Add Change IOU" (with "can_issue_iou") opens
// the issue page. The list follows the notes table by itself. Without a current store the page
// shows its loader.
class PendingChangeIousScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ChangeIouRepository> notes;
        std::shared_ptr<const Session> session; // the current store, the employee, the currency
        std::shared_ptr<Navigator> navigator;
    };

    explicit PendingChangeIousScreen(Dependencies deps, QWidget *parent = nullptr);
    ~PendingChangeIousScreen() override;

    // The notes listed (none before the first read), and their total.
    std::optional<QList<ChangeIouModel>> notes() const { return m_notes; }
    qint64 total() const;
    bool maySettle() const;
    bool mayIssue() const;
    QList<ChangeNoteRow *> rows() const { return m_rows; }
    KivoButton *addButton() const { return m_add; }

    // Settles the note (its button, or a swipe).
    QCoro::Task<> settleIou(ChangeIouModel note);
    void openNote(const ChangeIouModel &note);
    void addChangeIou();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchStore();
    void rebuild();
    void placeAddButton();
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;

    Dependencies m_deps;
    QString m_storeId;
    OpsWatch<QList<ChangeIouModel>> m_watch;
    std::optional<QList<ChangeIouModel>> m_notes;
    QString m_shownTotal;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<ChangeNoteRow *> m_rows;
    KivoButton *m_add = nullptr;
};
