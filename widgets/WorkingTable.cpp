/*
 * Keeps a named table of integer, boolean and text columns in column-wise storage and offers it to
 * Qt views as a flat table model with a single current-record cursor. Fields are defined with
 * addField while the table is inactive, and createDataSet builds one column per field. Each record
 * gets a slot number that indexes every column's vectors, and m_order lists the visible slots
 * sorted by the setSort keys, with ties broken by slot. Rows are added through append,
 * setFieldValue and post, or through appendPosted. New slots wait in m_pending and join m_order
 * when the flush timer fires or when a cursor, sort or delete call merges them.
 */
#include "WorkingTable.h"

#include <QMetaMethod>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {
// Views hear about newly posted rows at most this often.
constexpr int kFlushIntervalMs = 30;
// Texts up to this many UTF-8 bytes are shared between rows (类型 words, enroll numbers...).
constexpr int kSharedTextMaxBytes = 16;
// Caps each column's table of shared short texts at 65536 distinct values; texts that arrive after
// that are still stored, but they are no longer shared.
constexpr int kSharedTextMaxEntries = 1 << 16;

// Turns the UTF-8 literals of the Chinese messages into a QString.
QString uiText(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

// The single-shot flush timer merges pending rows into the visible order when it fires.
// scheduleFlush starts it only when it is idle, so a stream of posts appears at most 30 ms after
// its first post instead of being put off by each new one.
WorkingTable::WorkingTable(const QString& name, QObject* parent) : QAbstractTableModel(parent), m_name(name)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &WorkingTable::mergePending);
}

WorkingTable::~WorkingTable() = default;

// ---------------------------------------------------------------- structure

void WorkingTable::close()
{
    // Drops every stored row but keeps the field list and the built columns, so createDataSet can
    // reopen the table with the same definitions; views are told through a full model reset.
    beginResetModel();
    resetStorage();
    m_state = State::Inactive;
    endResetModel();
}

void WorkingTable::clearFields()
{
    // Field definitions may change only while the table is closed, because built columns and sort
    // keys refer to fields by position; the sort keys are cleared with the columns, so no key
    // index outlives its column.
    if (m_state != State::Inactive)
        throw Error(QStringLiteral("%1: cannot change the columns of an open table").arg(m_name).toStdString());
    beginResetModel();
    m_fields.clear();
    m_columns.clear();
    m_sortKeys.clear();
    m_sortText.clear();
    endResetModel();
}

void WorkingTable::addField(const FieldDef& field)
{
    if (m_state != State::Inactive)
        throw Error(QStringLiteral("%1: cannot add a column to an open table").arg(m_name).toStdString());
    // Names must be unique because every lookup by name takes the first match in m_fields.
    if (fieldIndex(field.name) >= 0)
        throw Error(QStringLiteral("%1: duplicate column %2").arg(m_name, field.name).toStdString());
    m_fields.append(field);
}

void WorkingTable::createDataSet()
{
    beginResetModel();
    m_columns.clear();
    // Rebuilds one column per field from the current definitions; until this runs, a field added
    // after close has no column, and columnIndexOrThrow reports it as missing.
    m_columns.resize(static_cast<size_t>(m_fields.size()));
    for (int i = 0; i < m_fields.size(); ++i)
        m_columns[static_cast<size_t>(i)].def = m_fields.at(i);
    resetStorage();
    m_state = State::Browse;
    endResetModel();
    // Emitted after the reset has finished, so handlers see the table open and empty.
    Q_EMIT afterOpen();
}

void WorkingTable::setSort(const QString& sortOrder)
{
    std::vector<SortKey> keys;
    // The text is a list such as "[Date] DESC, [No]", separated by exactly a comma and a space.
    // Each entry needs a bracketed column name and may add ASC or DESC in any case; ascending is
    // the default. An empty text gives no keys, and rows then fall back to slot order.
    const QStringList entries = sortOrder.split(QStringLiteral(", "), Qt::SkipEmptyParts);
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        const int close = entry.indexOf(QLatin1Char(']'));
        if (!entry.startsWith(QLatin1Char('[')) || close < 0)
            throw Error(QStringLiteral("%1: bad sort entry \"%2\"").arg(m_name, entry).toStdString());
        const QString name = entry.mid(1, close - 1);
        const QString direction = entry.mid(close + 1).trimmed().toUpper();
        if (!direction.isEmpty() && direction != QLatin1String("ASC") && direction != QLatin1String("DESC"))
            throw Error(QStringLiteral("%1: bad sort direction \"%2\"").arg(m_name, entry).toStdString());
        // Every entry is checked before anything changes, so a bad entry throws and leaves the
        // previous keys and order untouched.
        keys.push_back({columnIndexOrThrow(name), direction == QLatin1String("DESC")});
    }
    // Pending rows are merged first so that they are sorted together with the rest.
    mergePending();
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are remembered by slot rather than by row, because the sort moves rows;
    // afterwards positionOf finds each slot's new row, so views keep their selection on the same
    // records.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> keptSlots;
    for (const QModelIndex& index : before)
        keptSlots.push_back(m_order[static_cast<size_t>(index.row())]);
    m_sortKeys = std::move(keys);
    m_sortText = sortOrder;
    // Sorting with lessThan, whose slot tie-break makes the order total, restores the invariant
    // that positionOf and mergePending rely on: m_order is sorted by lessThan.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return lessThan(a, b); });
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after << index(positionOf(keptSlots[static_cast<size_t>(i)]), before.at(i).column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Linear search by exact name; returns -1 when the name is absent.
int WorkingTable::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name == name)
            return i;
    return -1;
}

int WorkingTable::columnIndexOrThrow(const QString& name) const
{
    const int i = fieldIndex(name);
    // A field that is in m_fields but has no built column, because it was added since the last
    // createDataSet, counts as not found.
    if (i < 0 || static_cast<size_t>(i) >= m_columns.size())
        throw Error(uiText("%1: 找不到字段【%2】").arg(m_name, name).toStdString());
    return i;
}

const WorkingTable::Column& WorkingTable::column(const QString& name) const
{
    return m_columns[static_cast<size_t>(columnIndexOrThrow(name))];
}

void WorkingTable::resetStorage()
{
    // Stopping the timer keeps a merge from firing against the cleared storage.
    m_flushTimer.stop();
    // Column definitions stay; only their values, text bytes and shared-text tables go.
    for (Column& col : m_columns) {
        col.ints.clear();
        col.nulls.clear();
        col.texts.clear();
        col.arena.clear();
        col.shared.clear();
    }
    m_slotCount = 0;
    m_order = {};
    m_pending = {};
    m_current = kNoRow;
    m_eof = true;
    m_pendingValues.clear();
    m_editSlot = kNoRow;
    // A row that is being appended or edited is dropped; Inactive and Browse stay as they are.
    if (m_state == State::Insert || m_state == State::Edit)
        m_state = State::Browse;
}

// ---------------------------------------------------------------- storage

std::uint32_t WorkingTable::newSlot()
{
    // Slots are handed out in increasing order, so a lower slot means an earlier arrival. Each
    // column grows by one null entry, so every column vector keeps m_slotCount entries. Text
    // columns mark null with the length kNullLength; the other columns use a separate flag.
    const std::uint32_t slot = m_slotCount++;
    for (Column& col : m_columns) {
        if (col.def.type == FieldType::Text) {
            col.texts.push_back({0, kNullLength});
        } else {
            col.nulls.push_back(1);
            col.ints.push_back(0);
        }
    }
    return slot;
}

QVariant WorkingTable::storedValue(int columnIndex, std::uint32_t slot) const
{
    const Column& col = m_columns[static_cast<size_t>(columnIndex)];
    // Booleans are kept as the integers 0 and 1 in ints; text is decoded from its UTF-8 bytes in
    // the column's arena.
    if (col.isNull(slot))
        return {};
    switch (col.def.type) {
    case FieldType::Integer:
        return col.ints[slot];
    case FieldType::Boolean:
        return col.ints[slot] != 0;
    case FieldType::Text: {
        const TextRef ref = col.texts[slot];
        return QString::fromUtf8(col.arena.at(ref.offset), ref.length);
    }
    }
    return {};
}

void WorkingTable::storeValue(int columnIndex, std::uint32_t slot, const QVariant& value)
{
    Column& col = m_columns[static_cast<size_t>(columnIndex)];
    // In a text column, null is the reserved length kNullLength, which is why storeBytes refuses
    // texts that long; integer and boolean columns set their null flag instead.
    if (value.isNull()) {
        if (col.def.type == FieldType::Text)
            col.texts[slot] = {0, kNullLength};
        else
            col.nulls[slot] = 1;
        return;
    }
    switch (col.def.type) {
    case FieldType::Integer:
        // The value has already passed through convertForColumn, so toInt here only unwraps it.
        col.nulls[slot] = 0;
        col.ints[slot] = value.toInt();
        return;
    case FieldType::Boolean:
        col.nulls[slot] = 0;
        col.ints[slot] = value.toBool() ? 1 : 0;
        return;
    case FieldType::Text:
        storeText(col, slot, value.toString());
        return;
    }
}

void WorkingTable::storeText(Column& col, std::uint32_t slot, QStringView text)
{
    // UTF-8 on the stack: texts of a sized column are short (50 bytes of GBK
    // take at most 150 bytes of UTF-8), so no allocation on the way.
    char buffer[256];
    // Each UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units
    // becomes four. Text of up to 85 units therefore always fits the 256-byte buffer, while 86
    // units or more take the QByteArray path.
    if (text.size() * 3 > qsizetype(sizeof buffer)) {
        const QByteArray bytes = text.toUtf8();
        storeBytes(col, slot, bytes.constData(), bytes.size());
        return;
    }
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Encodes to UTF-8 by hand. For example, é (U+00E9) is below 0x800, so the lead byte is
        // 0xC3, and the final step adds the continuation byte 0x80 | 0x29 = 0xA9.
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            buffer[n++] = static_cast<char>(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone half of a pair, as QString::toUtf8 writes it
        if (c < 0x800) {
            buffer[n++] = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            buffer[n++] = static_cast<char>(0xE0 | (c >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            buffer[n++] = static_cast<char>(0xF0 | (c >> 18));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        // Every non-ASCII character ends with this continuation byte, which holds its lowest six
        // bits; ASCII characters were already handled above.
        if (c >= 0x80)
            buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    storeBytes(col, slot, buffer, n);
}

void WorkingTable::storeBytes(Column& col, std::uint32_t slot, const char* bytes, qsizetype size)
{
    // A length equal to kNullLength would read back as null, so that length and every longer one
    // are refused.
    if (size >= kNullLength)
        throw Error(QStringLiteral("%1: text of %2 bytes is too long for column %3").arg(m_name).arg(size).arg(col.def.name).toStdString());
    // Short texts are looked up in the column's shared table first. A hit reuses the stored bytes
    // at that offset and adds nothing to the arena; fromRawData wraps the buffer for the lookup
    // without copying it.
    if (size <= kSharedTextMaxBytes) {
        const auto found = col.shared.constFind(QByteArray::fromRawData(bytes, size));
        if (found != col.shared.constEnd()) {
            col.texts[slot] = {found.value(), static_cast<std::uint16_t>(size)};
            return;
        }
    }
    std::uint32_t offset = 0;
    // The arena's length_error, raised when its 4 GiB are used, is reported as an Error naming
    // this table and column.
    try {
        offset = col.arena.add(bytes, static_cast<size_t>(size));
    } catch (const std::length_error&) {
        throw Error(QStringLiteral("%1: text storage of column %2 is full").arg(m_name, col.def.name).toStdString());
    }
    col.texts[slot] = {offset, static_cast<std::uint16_t>(size)};
    // Only the first copy of a short text is entered, and the table stops growing at
    // kSharedTextMaxEntries.
    if (size <= kSharedTextMaxBytes && col.shared.size() < kSharedTextMaxEntries)
        col.shared.insert(QByteArray(bytes, size), static_cast<std::uint32_t>(offset));
}

QVariant WorkingTable::convertForColumn(const Column& col, const QVariant& value) const
{
    // Converts a caller's value to the column's type. Null stays null, and for number and boolean
    // columns, blank text also becomes null.
    if (value.isNull())
        return {};
    switch (col.def.type) {
    case FieldType::Integer: {
        // Int and Bool values are taken as numbers, with true becoming 1. Other values go through
        // their trimmed text, so " 42 " gives 42 and "4x" throws.
        if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool)
            return value.toInt();
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok)
            throw Error(uiText("“%1”不是有效的整数值（字段【%2】）").arg(value.toString(), col.def.name).toStdString());
        return number;
    }
    case FieldType::Boolean:
        // Text is matched case-insensitively against true, 1, -1, false and 0, and any other text
        // throws; values of other types use QVariant::toBool.
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed().toLower();
            if (text.isEmpty())
                return {};
            if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("-1"))
                return true;
            if (text == QLatin1String("false") || text == QLatin1String("0"))
                return false;
            throw Error(uiText("“%1”不是有效的布尔值（字段【%2】）").arg(value.toString(), col.def.name).toStdString());
        }
        return value.toBool();
    case FieldType::Text:
        // A column with a positive size is cut to that many GBK bytes; a size of 0 or less means
        // no limit.
        return col.def.size > 0 ? cutToGbkBytes(value.toString(), col.def.size) : value.toString();
    }
    return {};
}

QString WorkingTable::cutToGbkBytes(const QString& text, int maxBytes)
{
    // Every character takes one or two bytes in GBK, so a text of at most half
    // the limit in UTF-16 units always fits.
    if (text.size() * 2 <= maxBytes)
        return text;
    // Counts GBK bytes character by character and keeps each surrogate pair together; ASCII costs
    // one byte without encoding. Example with maxBytes 4 and "ab中文": 8 > 4, so the loop runs. a
    // and b cost 1 each, 中 costs 2 and reaches 4, and 文 would make 6, so "ab中" is returned.
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A high surrogate at the very end has no partner and is measured alone.
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        int cost = 1;
        if (text.at(i).unicode() >= 0x80) {
            const QByteArray encoded = encoder.encode(QStringView(text).mid(i, width));
            // Each character counts as at least one byte, even when the encoder returns nothing
            // for it.
            cost = std::max<int>(1, static_cast<int>(encoded.size()));
        }
        if (bytes + cost > maxBytes)
            break;
        bytes += cost;
        i += width;
    }
    return text.left(i);
}

// ---------------------------------------------------------------- order

int WorkingTable::compareSlots(std::uint32_t a, std::uint32_t b) const
{
    // Compares two slots key by key. The first key that differs decides, and a descending key
    // flips the sign.
    for (const SortKey& key : m_sortKeys) {
        const Column& col = m_columns[static_cast<size_t>(key.column)];
        int c = 0;
        const bool nullA = col.isNull(a), nullB = col.isNull(b);
        // Null sorts before any value in ascending order, and therefore after every value in
        // descending order; two nulls are equal.
        if (nullA || nullB) {
            c = nullA == nullB ? 0 : (nullA ? -1 : 1);
        } else if (col.def.type == FieldType::Text) {
            const TextRef ra = col.texts[a], rb = col.texts[b];
            const int n = std::min(ra.length, rb.length);
            // Text is compared as raw UTF-8 bytes, which orders by code point and not by locale.
            // On a common prefix the shorter text comes first, so "ab" sorts before "abc".
            c = n ? std::memcmp(col.arena.at(ra.offset), col.arena.at(rb.offset), static_cast<size_t>(n)) : 0;
            if (c == 0)
                c = ra.length == rb.length ? 0 : (ra.length < rb.length ? -1 : 1);
            else
                c = c < 0 ? -1 : 1;
        } else {
            const std::int32_t va = col.ints[a], vb = col.ints[b];
            c = va == vb ? 0 : (va < vb ? -1 : 1);
        }
        if (c != 0)
            return key.descending ? -c : c;
    }
    return 0;
}

bool WorkingTable::lessThan(std::uint32_t a, std::uint32_t b) const
{
    const int c = compareSlots(a, b);
    // The slot tie-break makes any two distinct slots unequal, so the order is strict and total.
    // Sorting therefore has one definite result, and positionOf can find a slot by binary search.
    return c != 0 ? c < 0 : a < b; // equal keys keep their arrival order
}

int WorkingTable::positionOf(std::uint32_t slot) const
{
    // This binary search holds only while m_order is sorted by lessThan. It gives -1 for a slot
    // that is not in m_order, such as one still pending or one deleted.
    const auto it = std::lower_bound(m_order.begin(), m_order.end(), slot,
                                     [this](std::uint32_t a, std::uint32_t b) { return lessThan(a, b); });
    if (it == m_order.end() || *it != slot)
        return -1;
    return static_cast<int>(it - m_order.begin());
}

void WorkingTable::scheduleFlush()
{
    // Starting only an idle timer keeps the first deadline, so steady posting still flushes every
    // 30 ms.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void WorkingTable::flushPending()
{
    // Makes pending rows visible at once instead of when the timer fires.
    mergePending();
}

void WorkingTable::mergePending()
{
    // The timer is stopped first, so a direct call is not followed by a second, empty merge.
    m_flushTimer.stop();
    if (m_pending.empty())
        return;
    const auto less = [this](std::uint32_t a, std::uint32_t b) { return lessThan(a, b); };
    std::vector<std::uint32_t> incoming;
    incoming.swap(m_pending);
    // Pending slots are in posting order; here they are sorted by the current keys.
    std::sort(incoming.begin(), incoming.end(), less);

    const size_t oldSize = m_order.size();
    // When the lowest and the highest incoming slot land at the same place in the old order, every
    // incoming slot lands there too, so they form one block. Example: with old order [0,1,2] and
    // incoming [3,4] sorting after all of them, both land at 3, and rows 3 to 4 are inserted.
    const auto firstAt = std::lower_bound(m_order.begin(), m_order.end(), incoming.front(), less);
    const auto lastAt = std::lower_bound(m_order.begin(), m_order.end(), incoming.back(), less);
    if (firstAt == lastAt) {
        // The common case (appending in order, or newest-first arrivals): one contiguous block.
        const int at = static_cast<int>(firstAt - m_order.begin());
        beginInsertRows({}, at, at + static_cast<int>(incoming.size()) - 1);
        // At the front (newest first) this only fills room kept there: no row moves.
        m_order.insert(at, static_cast<qsizetype>(incoming.size()), 0u);
        std::copy(incoming.begin(), incoming.end(), m_order.begin() + at);
        endInsertRows();
    } else {
        // Scattered: announce the rows at the end, then move them into place as one layout change.
        beginInsertRows({}, static_cast<int>(oldSize), static_cast<int>(oldSize + incoming.size()) - 1);
        m_order.reserve(m_order.size() + static_cast<qsizetype>(incoming.size()));
        for (std::uint32_t slot : incoming)
            m_order.append(slot);
        endInsertRows();
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<std::uint32_t> keptSlots;
        keptSlots.reserve(static_cast<size_t>(before.size()));
        for (const QModelIndex& index : before)
            keptSlots.push_back(m_order[static_cast<size_t>(index.row())]);
        std::inplace_merge(m_order.begin(), m_order.begin() + static_cast<std::ptrdiff_t>(oldSize), m_order.end(), less);
        QModelIndexList after;
        for (int i = 0; i < before.size(); ++i)
            after << index(positionOf(keptSlots[static_cast<size_t>(i)]), before.at(i).column());
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // The cursor may already be on one of these slots, set when the row was posted, so views learn
    // its row now that it has one. binary_search works because incoming is sorted by the same
    // strict order.
    if (m_current != kNoRow && std::binary_search(incoming.begin(), incoming.end(), m_current, less))
        Q_EMIT currentRowChanged(positionOf(m_current));
}

// ---------------------------------------------------------------- cursor

int WorkingTable::recordCount() const
{
    // Counts pending rows too, although rowCount shows only merged rows.
    return static_cast<int>(m_order.size() + m_pending.size());
}

void WorkingTable::requireBrowse(const char* operation) const
{
    // Cursor moves and changes need an open table with no row being appended or edited.
    if (m_state == State::Inactive)
        throw Error(QStringLiteral("%1: %2 on a closed table").arg(m_name, QLatin1String(operation)).toStdString());
    if (m_state != State::Browse)
        throw Error(QStringLiteral("%1: %2 while a row is being appended or edited")
                        .arg(m_name, QLatin1String(operation))
                        .toStdString());
}

void WorkingTable::moveCursorTo(int position)
{
    // A negative position or an empty order clears the cursor and sets end-of-file. A position
    // past the end is clamped to the last row, and currentRowChanged is emitted only when the
    // current slot actually changes.
    if (position < 0 || m_order.empty()) {
        m_current = kNoRow;
        m_eof = true;
        Q_EMIT currentRowChanged(-1);
        return;
    }
    position = std::min(position, static_cast<int>(m_order.size()) - 1);
    const std::uint32_t slot = m_order[static_cast<size_t>(position)];
    m_eof = false;
    if (slot != m_current) {
        m_current = slot;
        Q_EMIT currentRowChanged(position);
    }
}

void WorkingTable::first()
{
    requireBrowse("first");
    // Merging first puts rows that were just posted into the order the cursor walks.
    mergePending();
    moveCursorTo(m_order.empty() ? -1 : 0);
}

void WorkingTable::next()
{
    requireBrowse("next");
    mergePending();
    // With no current row, next only reports end-of-file.
    if (m_current == kNoRow) {
        m_eof = true;
        return;
    }
    const int position = positionOf(m_current);
    // Moving past the last row only sets end-of-file; the cursor does not move.
    if (position + 1 >= static_cast<int>(m_order.size()))
        m_eof = true; // stays on the last row
    else
        moveCursorTo(position + 1);
}

int WorkingTable::currentRow()
{
    // A current slot that was just posted has no row until it is merged, so the merge must come
    // before the lookup.
    if (m_current == kNoRow)
        return -1;
    mergePending();
    return positionOf(m_current);
}

void WorkingTable::setCurrentRow(int row)
{
    if (m_state != State::Browse)
        return; // the pending row stays current until it is posted or cancelled
    mergePending();
    // Rows out of range are ignored, and the cursor stays where it was.
    if (row < 0 || row >= static_cast<int>(m_order.size()))
        return;
    moveCursorTo(row);
}

// ---------------------------------------------------------------- values

QVariant WorkingTable::fieldValue(const QString& name) const
{
    const int index = columnIndexOrThrow(name);
    // While a row is being appended or edited, reads see its pending, already converted values
    // instead of the stored ones; otherwise a current record is required.
    if (m_state == State::Insert || m_state == State::Edit)
        return m_pendingValues.at(index);
    if (m_current == kNoRow)
        throw Error(uiText("%1: 没有当前记录，无法读取字段【%2】").arg(m_name, name).toStdString());
    return storedValue(index, m_current);
}

QString WorkingTable::fieldText(const QString& name) const
{
    const QVariant value = fieldValue(name);
    // Null reads as an empty QString.
    return value.isNull() ? QString() : value.toString();
}

int WorkingTable::fieldInteger(const QString& name) const
{
    const QVariant value = fieldValue(name);
    // Unlike fieldText, this treats null as an error; booleans read as 0 or 1.
    if (value.isNull())
        throw Error(uiText("字段【%1】没有值，不能转换为整数").arg(name).toStdString());
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
        throw Error(uiText("“%1”不是有效的整数值（字段【%2】）").arg(value.toString(), name).toStdString());
    return number;
}

bool WorkingTable::fieldIsNull(const QString& name) const
{
    return fieldValue(name).isNull();
}

// ---------------------------------------------------------------- changes

void WorkingTable::append()
{
    requireBrowse("append");
    // The pending row starts with every field null; afterInsert handlers may set values with
    // setFieldValue before the caller does.
    m_pendingValues = QVariantList(m_fields.size());
    m_state = State::Insert;
    Q_EMIT afterInsert();
}

void WorkingTable::edit()
{
    requireBrowse("edit");
    if (m_current == kNoRow)
        throw Error(uiText("%1: 没有当前记录，无法修改").arg(m_name).toStdString());
    m_pendingValues.clear();
    // An edit starts from a copy of the current stored values, so fields that are not set keep
    // their values; the slot is remembered apart from the cursor.
    for (int i = 0; i < m_fields.size(); ++i)
        m_pendingValues << storedValue(i, m_current);
    m_editSlot = m_current;
    m_state = State::Edit;
}

void WorkingTable::setFieldValue(const QString& name, const QVariant& value)
{
    const int index = columnIndexOrThrow(name);
    if (m_state != State::Insert && m_state != State::Edit)
        throw Error(uiText("%1: 不在编辑或追加状态，不能修改字段【%2】").arg(m_name, name).toStdString());
    // Values are converted and cut on the way in, so a bad value throws here and the pending row
    // keeps its previous value.
    m_pendingValues[index] = convertForColumn(m_columns[static_cast<size_t>(index)], value);
}

void WorkingTable::post()
{
    if (m_state == State::Insert) {
        // Only at this point does the appended row get a slot. It goes to m_pending and becomes
        // current, and views see it at the next merge.
        const std::uint32_t slot = newSlot();
        for (int i = 0; i < m_fields.size(); ++i)
            storeValue(i, slot, m_pendingValues.at(i));
        m_state = State::Browse;
        m_pendingValues.clear();
        finishPostedAppend(slot);
        return;
    } else if (m_state == State::Edit) {
        const std::uint32_t slot = m_editSlot;
        // A slot still waiting in m_pending has no place in m_order yet, and the merge will sort
        // it by its new values; only a merged row needs repositioning.
        const bool merged = std::find(m_pending.begin(), m_pending.end(), slot) == m_pending.end();
        const int position = merged ? positionOf(slot) : -1; // while the order still holds
        for (int i = 0; i < m_fields.size(); ++i)
            storeValue(i, slot, m_pendingValues.at(i));
        m_state = State::Browse;
        m_pendingValues.clear();
        m_editSlot = kNoRow;
        if (position >= 0)
            repositionAfterEdit(slot);
    } else {
        // Outside Insert and Edit, post only checks that the table is open and browsing.
        requireBrowse("post");
        return; // nothing pending
    }
    // For appends, finishPostedAppend emits afterPost instead.
    Q_EMIT afterPost();
}

QVariant WorkingTable::Cell::toVariant() const
{
    // A null cell becomes an invalid QVariant, which the setters treat as null.
    switch (m_kind) {
    case Kind::Integer:
        return m_integer;
    case Kind::Text:
        return m_text.toString();
    case Kind::Null:
        break;
    }
    return {};
}

// Decides whether a cell can be written straight into storage without convertForColumn. Nulls
// always can, numbers can go into integer or boolean columns, and text can go only into a text
// column it is sure to fit without cutting.
bool WorkingTable::takesAsItIs(const Column& col, const Cell& cell) const
{
    switch (cell.m_kind) {
    case Cell::Kind::Null:
        return true;
    case Cell::Kind::Integer:
        return col.def.type != FieldType::Text;
    case Cell::Kind::Text:
        // Every character takes at most two bytes of GBK: a text of half the size always fits.
        return col.def.type == FieldType::Text && (col.def.size <= 0 || cell.m_text.size() * 2 <= col.def.size);
    }
    return false;
}

void WorkingTable::appendPosted(std::initializer_list<Cell> cells)
{
    // Appends a whole row from one value per column, given in column order.
    requireBrowse("append");
    if (cells.size() != m_columns.size())
        throw Error(QStringLiteral("%1: %2 values for %3 columns").arg(m_name).arg(cells.size()).arg(m_columns.size()).toStdString());
    // A table whose after-insert handling sets values takes the ordinary way.
    static const QMetaMethod insertSignal = QMetaMethod::fromSignal(&WorkingTable::afterInsert);
    // The QMetaMethod is looked up only once. A row is written directly into a fresh slot only
    // when afterInsert has no receiver and every cell fits as it is; otherwise appendPostedSlowly
    // converts each value.
    bool direct = !isSignalConnected(insertSignal);
    size_t i = 0;
    for (const Cell& cell : cells)
        direct = direct && takesAsItIs(m_columns[i++], cell);
    if (!direct) {
        appendPostedSlowly(cells);
        return;
    }
    // Null cells need no write, because newSlot already made every column null.
    const std::uint32_t slot = newSlot();
    try {
        i = 0;
        for (const Cell& cell : cells) {
            Column& col = m_columns[i++];
            if (cell.m_kind == Cell::Kind::Integer) {
                col.nulls[slot] = 0;
                // Any nonzero number is stored as 1 in a boolean column.
                col.ints[slot] = col.def.type == FieldType::Boolean ? (cell.m_integer != 0 ? 1 : 0) : cell.m_integer;
            } else if (cell.m_kind == Cell::Kind::Text) {
                storeText(col, slot, cell.m_text);
            }
        }
    } catch (...) {
        // Nothing appended: give the slot back.
        --m_slotCount;
        // newSlot added exactly one entry to each column, so one pop_back per vector undoes it:
        // texts in a text column, nulls and ints in the others.
        for (Column& col : m_columns) {
            if (col.def.type == FieldType::Text) {
                col.texts.pop_back();
            } else {
                col.nulls.pop_back();
                col.ints.pop_back();
            }
        }
        throw;
    }
    finishPostedAppend(slot);
}

void WorkingTable::appendPostedSlowly(std::initializer_list<Cell> cells)
{
    // Going through append, setFieldValue and post gives the same conversions, cutting and signals
    // as an ordinary append. On failure, cancel returns the table to Browse before the error is
    // thrown on.
    append();
    try {
        int i = 0;
        for (const Cell& cell : cells)
            setFieldValue(m_fields.at(i++).name, cell.toVariant());
    } catch (...) {
        cancel();
        throw;
    }
    post();
}

void WorkingTable::finishPostedAppend(std::uint32_t slot)
{
    // The new row stays out of m_order until it is merged, yet it becomes current at once;
    // currentRow and the cursor moves merge before they use it.
    m_pending.push_back(slot);
    m_current = slot;
    m_eof = false;
    scheduleFlush();
    Q_EMIT afterPost();
}

void WorkingTable::repositionAfterEdit(std::uint32_t slot)
{
    // The row's values changed in place; find the row the old order put it at.
    const auto it = std::find(m_order.begin(), m_order.end(), slot);
    const int from = static_cast<int>(it - m_order.begin());
    const auto less = [this](std::uint32_t a, std::uint32_t b) { return lessThan(a, b); };
    // If the row still sorts after its upper neighbour and before its lower one, only its cells
    // changed and it stays in place.
    const bool afterPrevious = from == 0 || less(m_order[static_cast<size_t>(from) - 1], slot);
    const bool beforeNext = from + 1 >= static_cast<int>(m_order.size()) || less(slot, m_order[static_cast<size_t>(from) + 1]);
    if (afterPrevious && beforeNext) {
        Q_EMIT dataChanged(index(from, 0), index(from, columnCount() - 1));
        return;
    }
    QList<std::uint32_t> rest(m_order);
    rest.erase(rest.begin() + from);
    // Otherwise the row's new place is found by binary search in the order without it.
    // beginMoveRows counts its destination in the old rows, so moving row 1 down to place 3 of the
    // rest passes 4.
    const int to = static_cast<int>(std::lower_bound(rest.begin(), rest.end(), slot, less) - rest.begin());
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rest.insert(rest.begin() + to, slot);
    m_order.swap(rest);
    endMoveRows();
    Q_EMIT dataChanged(index(to, 0), index(to, columnCount() - 1));
    if (slot == m_current)
        Q_EMIT currentRowChanged(to);
}

void WorkingTable::cancel()
{
    // Without a pending row, cancel does nothing and emits nothing.
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    m_state = State::Browse;
    m_pendingValues.clear();
    m_editSlot = kNoRow;
    Q_EMIT afterCancel();
}

void WorkingTable::deleteCurrent()
{
    requireBrowse("delete");
    mergePending();
    if (m_current == kNoRow)
        return;
    // The row leaves the order, but its slot's stored values stay. The cursor goes to the row that
    // took its place, or to the new last row when the deleted row was last; for example, deleting
    // row 4 of 5 leaves the cursor on the new row 3.
    const int position = positionOf(m_current);
    beginRemoveRows({}, position, position);
    m_order.erase(m_order.begin() + position);
    endRemoveRows();
    m_current = kNoRow;
    moveCursorTo(m_order.empty() ? -1 : std::min(position, static_cast<int>(m_order.size()) - 1));
    Q_EMIT afterDelete();
}

void WorkingTable::emptyTable()
{
    requireBrowse("empty");
    if (isEmpty())
        return;
    // Resets storage the way close does, but the table stays open in Browse.
    beginResetModel();
    resetStorage();
    endResetModel();
    Q_EMIT currentRowChanged(-1);
    Q_EMIT afterDelete();
}

// ---------------------------------------------------------------- model

int WorkingTable::rowCount(const QModelIndex& parent) const
{
    // Views see only merged rows, and a flat table has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int WorkingTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant WorkingTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_order.size()) ||
        index.column() >= static_cast<int>(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return storedValue(index.column(), m_order[static_cast<size_t>(index.row())]);
    return {};
}

QVariant WorkingTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1; // record numbers
    if (section >= 0 && section < m_fields.size())
        return m_fields.at(section).name;
    return {};
}
