#pragma once

#include "features/categories/presentation/widgets/category_field_input.h"

#include <QFrame>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class CategoryIntakeController;
class KivoTint;
class QLabel;
class QPushButton;

// The ring of the intake header: the share of required fields filled, animated from its last
// value, the template's icon at its centre giving way to a green check once all are done.
class IntakeProgressRing : public QWidget {
    Q_OBJECT
public:
    IntakeProgressRing(QColor colour, QString icon, QWidget *parent = nullptr);
    void setProgress(double value, bool done);
    double target() const { return m_target; }
    bool isDone() const { return m_done; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    QString m_icon;
    double m_shown = 0;
    double m_target = 0;
    bool m_done = false;
    double m_check = 0;
    QVariantAnimation m_arc;
    QVariantAnimation m_checkFade;
};

// One collapsible card of the intake: the fields of one section. It starts open, remembers
// the user's open or closed choice, and is held open with a red border while one of its
// fields shows an error.
class IntakeGroupCard : public QFrame {
    Q_OBJECT
public:
    IntakeGroupCard(CategoryFieldGroup group, const QString &title, QColor colour, QList<CategoryFieldInput *> inputs,
                    CategoryIntakeController *controller, QWidget *parent = nullptr);
    CategoryFieldGroup group() const { return m_group; }
    bool isOpen() const { return m_shownOpen; }
    bool isErred() const { return m_erred; }
    QColor borderColor() const { return m_border; }
    // "2/3", or "" when the section has no required field.
    QString counterText() const;
    QWidget *header() const { return m_header; }
    QList<CategoryFieldInput *> inputs() const { return m_inputs; }
    // What a tap on the header does.
    void toggle();
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CategoryFieldGroup m_group;
    QColor m_colour;
    CategoryIntakeController *m_controller;
    QList<CategoryFieldInput *> m_inputs;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    KivoTint *m_counter = nullptr;
    QLabel *m_chevron = nullptr;
    bool m_remembered = true;
    bool m_shownOpen = true;
    bool m_erred = false;
    QColor m_border;
    QVariantAnimation m_height;
};

// The category fields of one product (or handset) being filled in: a header with the
// template's name, its progress ring, the count of required fields filled and "Change",
// then one card per section that holds a field. It reads and writes only the controller,
// and follows each of its changes.
class CategoryIntakeSection : public QWidget {
    Q_OBJECT
public:
    CategoryIntakeSection(CategoryIntakeController *controller, std::function<void()> changeCategory,
                          CategoryPhotoServices photos = {}, QWidget *parent = nullptr);

    CategoryIntakeController *controller() const { return m_controller; }
    CategoryFieldInput *inputFor(const QString &key) const;
    IntakeGroupCard *cardFor(CategoryFieldGroup group) const;
    QList<IntakeGroupCard *> cards() const { return m_cards; }
    QString titleText() const;
    // "3 of 7 required", or "All required fields done".
    QString progressText() const;
    bool isDone() const;
    IntakeProgressRing *ring() const { return m_ring; }
    QPushButton *changeButton() const { return m_change; }

private:
    void refresh();

    CategoryIntakeController *m_controller;
    bool m_french = false;
    QLabel *m_title = nullptr;
    KivoTint *m_status = nullptr;
    QPushButton *m_change = nullptr;
    IntakeProgressRing *m_ring = nullptr;
    QList<CategoryFieldInput *> m_inputs;
    QList<IntakeGroupCard *> m_cards;
};
