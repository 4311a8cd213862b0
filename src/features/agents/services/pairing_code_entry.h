#pragma once
// The six boxes of the pairing code: what typing, pasting and backspace do to the boxes and to
// the focus. A value type; the pairing dialog's state holds one.

#include <QString>
#include <QStringList>
#include <array>

namespace lv {

class PairingCodeEntry {
public:
    static constexpr int kLength = 6;

    struct Step {
        int focus = -1;        // the box that gets the focus next, -1: the focus stays
        bool complete = false; // all six boxes hold a digit: submit now
    };

    // The box at index now holds text (what the user typed or pasted into it, the box's whole
    // text). Only digits count (any script's decimal digits, written as ASCII); a box holds one.
    // - no digit: the box is emptied;
    // - one new digit typed into a box that held one: the new digit replaces it;
    // - a whole code (six digits or more, the box's old digit aside): the first six fill all six
    //   boxes from the first;
    // - otherwise the digits fill the box and the ones after it, in order, as far as they go.
    // The focus moves to the box after the last one filled, unless that was the last box.
    Step edit(int index, const QString& text);

    // Backspace pressed in the box at index: in an empty box other than the first it empties the
    // box before and moves the focus there (true); otherwise the key is the box's own (false).
    bool backspace(int index, int* focus);

    void clear();
    QString digit(int index) const;
    QStringList digits() const;
    QString code() const;
    bool isComplete() const;

private:
    std::array<QString, kLength> m_boxes;
};

} // namespace lv
