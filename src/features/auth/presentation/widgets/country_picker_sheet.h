#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class KivoPressable;

// One country of the phone screens: dial code, flag emoji and name (the same in both
// languages).
struct PhoneCountry {
    QString code;
    QString flag;
    QString name;
    bool operator==(const PhoneCountry &) const = default;
};

// The twelve countries of the phone screens, in the order shown; Cameroon first.
const QList<PhoneCountry> &phoneCountries();

// The content of the country sheet: a plain list of the twelve countries (flag, name, dial
// code), each row tappable with the pointer or the keyboard (Tab, then Space or Enter).
// Tapping a row gives a light haptic, reports the country and closes the sheet.
class CountryPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit CountryPickerSheet(std::function<void(const PhoneCountry &)> onChosen, QWidget *parent = nullptr);

    KivoPressable *row(int index) const { return m_rows.value(index); }
    int rowCount() const { return int(m_rows.size()); }
    // Chooses the country of row `index` as a tap does.
    void choose(int index);

    // Opens the sheet over the window of `anyWidget`.
    static CountryPickerSheet *open(QWidget *anyWidget, std::function<void(const PhoneCountry &)> onChosen);

private:
    std::function<void(const PhoneCountry &)> m_onChosen;
    QList<KivoPressable *> m_rows;
    bool m_chosen = false;
};

// The country chip of the phone rows: a bordered box with the flag, the dial code in the
// monospaced style and a small down arrow; tappable (selection click) with the pointer or
// the keyboard.
class CountryChip : public QWidget {
    Q_OBJECT
public:
    CountryChip(std::function<void()> onTap, QWidget *parent = nullptr);
    void setCountry(const QString &flag, const QString &dialCode);
    QString flag() const { return m_flag; }
    QString dialCode() const { return m_dialCode; }
    KivoPressable *pressable() const { return m_pressable; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_flag, m_dialCode;
    KivoPressable *m_pressable;
    class ChipFace *m_face;
};
