#pragma once

#include "features/categories/domain/category_template.h"
#include "features/categories/presentation/widgets/category_field_label.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"

#include <QWidget>
#include <functional>

class CategoryIntakeController;
class IntakeTextController;
class QHBoxLayout;
class KivoSwitch;
class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QToolButton;

// The input of one template field, chosen by its type, bound to the intake controller: a
// text box (text, long text, number, amount), an identifier box with its length gauge and
// IMEI messages, a slider (percent), chips (pick one, pick several), a switch row (yes / no),
// a date box, or the photo strip. It holds no value of its own: `refresh` (run on every
// change of the controller) shows the controller's values and error marks.
class CategoryFieldInput : public QWidget {
    Q_OBJECT
public:
    CategoryFieldInput(CategoryField field, CategoryIntakeController *controller, bool french,
                       CategoryPhotoServices photos = {}, QWidget *parent = nullptr);

    const CategoryField &field() const { return m_field; }
    void refresh();

    // What the input shows now, for the screen around it and its tests.
    bool showsError() const { return m_showsError; }
    QString errorText() const;   // the identifier's error line
    QString warningText() const; // the identifier's check-digit line
    QString gaugeText() const;   // "7/15", "" once complete or without a gauge
    bool gaugeComplete() const { return m_gaugeComplete; }
    QString valueText() const; // the slider's "85%", the date box's text
    QColor bandColor() const { return m_band; }
    QColor borderColor() const { return m_border; }
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_plain; }
    QSlider *slider() const { return m_slider; }
    QList<QAbstractButton *> chips() const { return m_chips; }
    KivoSwitch *toggleSwitch() const { return m_switch; }
    QToolButton *clearDateButton() const { return m_clearDate; }
    QAbstractButton *dateBox() const { return m_dateBox; }
    ConditionPhotoSlots *photoSlots() const { return m_photos; }
    // Opens the day picker of a date field (what tapping the box does).
    void openDatePicker();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTextLike();
    void buildIdentifier();
    void buildPercent();
    void buildChips();
    void buildToggle();
    void buildDate();
    void buildPhotos(CategoryPhotoServices photos);
    QFrame *makeBox();
    // The label row, then the box; gives the box's row.
    QHBoxLayout *beginBox(int endMargin);
    // The line edit follows the field's text controller and writes to it.
    void bindLine(IntakeTextController *text);
    void styleBox(const QColor &border, double width);

    CategoryField m_field;
    CategoryIntakeController *m_controller;
    bool m_french;
    bool m_dark = false;
    bool m_showsError = false;
    bool m_gaugeComplete = false;
    QColor m_band;
    QColor m_border;
    CategoryFieldLabel *m_label = nullptr;
    QFrame *m_box = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    QLabel *m_leadIcon = nullptr;
    QLabel *m_gauge = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_valueLabel = nullptr;
    QLabel *m_percentIcon = nullptr;
    QSlider *m_slider = nullptr;
    QList<QAbstractButton *> m_chips;
    KivoSwitch *m_switch = nullptr;
    QFrame *m_toggleRow = nullptr;
    QLabel *m_toggleIcon = nullptr;
    QAbstractButton *m_dateBox = nullptr;
    QLabel *m_dateText = nullptr;
    QToolButton *m_clearDate = nullptr;
    ConditionPhotoSlots *m_photos = nullptr;
    double m_shownPercent = -1;
};
