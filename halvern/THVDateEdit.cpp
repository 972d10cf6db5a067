/*
 * A line editor that holds a date as text, with a calendar popup. Typed text is settled by
 * commitText, which runs on Enter, on focus loss and before the calendar opens. The textChanged
 * handler clears the typed-no-date mark whenever the program sets the text, and commitText sets
 * the mark for typed text that is no date. showCalendar places a popup frame below the editor, or
 * above it near the screen's bottom, and pickDate writes the chosen day back.
 */
#include "THVDateEdit.h"

#include "DateText.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

THVDateEdit::THVDateEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // The trailing action makes its own tool button, which is reached through associatedObjects()
    // to give it an object name.
    m_dropDown = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_dropDown->setObjectName(QStringLiteral("dropDown"));
    for (QObject* associated : m_dropDown->associatedObjects()) {
        if (auto* button = qobject_cast<QToolButton*>(associated))
            button->setObjectName(QStringLiteral("dropDownButton"));
    }
    connect(m_dropDown, &QAction::triggered, this, &THVDateEdit::showCalendar);
    // setText() clears isModified(), so a text the program sets clears the mark. While the user
    // types, isModified() is true and the mark is left for commitText.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!isModified())
            m_typedNoDate = false; // set by the program, or settled
    });

    // As a Qt::Popup the frame closes when the user clicks outside it, and as a child of the
    // editor it is destroyed with the editor.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("calendarPopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setGridVisible(true);
    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_calendar);
    // A single click, and activation by Enter or double click, both pick the day.
    connect(m_calendar, &QCalendarWidget::clicked, this, &THVDateEdit::pickDate);
    connect(m_calendar, &QCalendarWidget::activated, this, &THVDateEdit::pickDate);
}

QDate THVDateEdit::date() const
{
    // An empty or unparsed text gives an invalid QDate.
    return parseDateText(text()).value_or(QDate());
}

void THVDateEdit::setDate(QDate date)
{
    setText(formatDateText(date));
}

void THVDateEdit::commitText()
{
    if (!isModified())
        return;
    // The mark is decided here and not left to textChanged: a corrected date
    // typed in its canonical form is settled without any change of text.
    const QString typed = text().trimmed();
    const std::optional<QDate> date = parseDateText(typed);
    // An empty text means no date but is no mistake, so only a non-empty text that does not parse
    // sets the mark.
    m_typedNoDate = !typed.isEmpty() && !date;
    // A text of spaces only becomes truly empty, and an unparsed text is left exactly as typed.
    if (typed.isEmpty())
        setText(QString());
    else if (date)
        setDate(*date);
    // With the flag cleared, a second commit, such as on focus loss after Enter, does nothing.
    setModified(false);
}

void THVDateEdit::showCalendar()
{
    // Settling first makes the calendar open on the typed date, or on today when there is none.
    commitText();
    const QDate shown = date();
    m_calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());

    m_popup->adjustSize();
    // The popup goes just below the editor. When that runs past the screen's bottom it moves
    // above, its bottom one pixel over the editor's top, and horizontally it is pushed back inside
    // the available area.
    QRect area(mapToGlobal(QPoint(0, height())), m_popup->sizeHint());
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        if (area.bottom() > available.bottom())
            area.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
        if (area.right() > available.right())
            area.moveRight(available.right());
        if (area.left() < available.left())
            area.moveLeft(available.left());
    }
    m_popup->setGeometry(area);
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void THVDateEdit::pickDate(QDate date)
{
    m_popup->hide();
    setDate(date);
    // setDate goes through setText, which clears the modified flag, so a picked day is never
    // judged as typing; focus then returns to the editor.
    setFocus(Qt::PopupFocusReason);
}

void THVDateEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // F4 or Alt+Down opens the calendar, and the key is not passed on.
    if (key == Qt::Key_F4 || (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        commitText(); // before the window's default button reads the text
    QLineEdit::keyPressEvent(event);
}

void THVDateEdit::focusOutEvent(QFocusEvent* event)
{
    // Settled before the base handler, so anything that reacts to the focus change reads the
    // settled text.
    commitText();
    QLineEdit::focusOutEvent(event);
}
