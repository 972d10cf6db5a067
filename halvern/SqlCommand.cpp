/*
 * Runs dialect statement texts on a connection, rewriting them for SQLite first. sqliteStatements
 * replaces the two key forms by regular expression, then sqliteText walks the text once: it copies
 * literals and bracketed names through skipDelimited, turns double-quoted and #-delimited literals
 * into single-quoted ones, swaps the caller's null-date literal for NULL and hands each ISNULL
 * call to rewriteIsNull, which calls sqliteText again on its arguments. An "Alter Table ... Add"
 * text is then split at top-level commas into one statement per column. execute runs a single
 * statement directly and several under a savepoint, while open returns a query placed on its first
 * row. Failed statements and missing or closed connections throw DatabaseError.
 */
#include "SqlCommand.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

namespace {

// [[noreturn]] lets callers such as openConnection end a branch in fail with no return after it.
[[noreturn]] void fail(const QString& text) {
    throw DatabaseError(text.toStdString());
}

// Letters and digits of any script count, so a name written in Chinese characters is read as one
// word.
bool isIdentifierChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Index just past the literal or bracketed name starting at i (a quote,
// "[" or "#"), or -1 when it is not closed.
qsizetype skipDelimited(const QString& text, qsizetype i) {
    // Only '[' closes on a different character; a quote or '#' closes on itself. Example: for
    // 'it''s' starting at 0, the doubled quote at 3 and 4 is stepped over and the result is 7,
    // just past the last quote.
    const QChar open = text.at(i);
    const QChar close = open == u'[' ? u']' : open;
    for (qsizetype j = i + 1; j < text.size(); ++j) {
        if (text.at(j) != close)
            continue;
        // A doubled quote inside a quoted text stands for one quote.
        if ((close == u'\'' || close == u'"') && j + 1 < text.size() && text.at(j + 1) == close) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return -1;
}

// Splits text at top-level commas (outside literals, names and parentheses).
QStringList splitTopLevel(const QString& text) {
    // Example: "a INT, b NUMERIC(10,2), 'x,y'" gives three parts, because the comma in the
    // parentheses and the one in the literal are kept. Parts are not trimmed, and an empty text
    // gives one empty part.
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"' || c == u'[') {
            const qsizetype end = skipDelimited(text, i);
            // An unclosed literal or name runs to the end of the text, which then goes whole into
            // the last part.
            i = end < 0 ? text.size() : end;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (c == u',' && depth == 0) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
        ++i;
    }
    parts << text.mid(start);
    return parts;
}

// Declared ahead because sqliteText and rewriteIsNull call each other, which is how an ISNULL
// nested in another ISNULL's arguments is rewritten too.
QString sqliteText(const QString& text, const QString& nullDate);

// Rewrites an ISNULL call whose "(" is at open; returns the index past its ")".
qsizetype rewriteIsNull(const QString& text, qsizetype open, const QString& nullDate, QString& out) {
    // depth starts at 0 and the first character read is the '(' at open, so the call ends at the
    // ')' that brings depth back to 0; a ')' inside a literal is skipped and does not end it.
    int depth = 0;
    for (qsizetype i = open; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'#') {
            const qsizetype end = skipDelimited(text, i);
            i = end < 0 ? text.size() : end;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0) {
            const QStringList args = splitTopLevel(text.mid(open + 1, i - open - 1));
            // Example: ISNULL(Flag) becomes (Flag IS NULL) and ISNULL(Amt, 0) becomes IFNULL(Amt,
            // 0); the untrimmed parts are joined with the same commas, so their spacing is kept.
            if (args.size() == 1)
                out += u'(' + sqliteText(args.at(0), nullDate) + QStringLiteral(" IS NULL)");
            else
                out += QStringLiteral("IFNULL(") + sqliteText(args.join(u','), nullDate) + u')';
            return i + 1;
        }
        ++i;
    }
    // Unbalanced: leave it for SQLite to report.
    out += text.mid(open);
    return text.size();
}

QString sqliteText(const QString& text, const QString& nullDate) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'[' || c == u'"' || c == u'#') {
            const qsizetype end = skipDelimited(text, i);
            // An unclosed literal or name is copied together with the rest of the text, for SQLite
            // to report.
            if (end < 0) {
                out += text.mid(i);
                break;
            }
            // The null-date literal is compared with its delimiters and exact letter case: with
            // nullDate "#NULL#", #NULL# becomes NULL, but #null# and 'NULL' stay as they are.
            if (!nullDate.isEmpty() && QStringView(text).mid(i, end - i) == nullDate) {
                out += QStringLiteral("NULL");
            } else if (c == u'\'' || c == u'[') {
                out += text.mid(i, end - i);
            } else {
                // Doubled double quotes are undone first, then single quotes are doubled for the
                // new delimiter. Example: "it's" becomes 'it''s', and #D# becomes 'D'.
                QString inner = text.mid(i + 1, end - i - 2);
                if (c == u'"')
                    inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
                out += u'\'' + inner.replace(u'\'', QStringLiteral("''")) + u'\'';
            }
            i = end;
            continue;
        }
        // Whole words are read, so ISNULL is found only as a word of its own, never inside a
        // longer name such as MYISNULL, and only when a '(' follows, possibly after spaces.
        if (isIdentifierChar(c)) {
            qsizetype end = i;
            while (end < text.size() && isIdentifierChar(text.at(end)))
                ++end;
            const QString word = text.mid(i, end - i);
            qsizetype next = end;
            while (next < text.size() && text.at(next).isSpace())
                ++next;
            if (word.compare(u"ISNULL", Qt::CaseInsensitive) == 0 && next < text.size() &&
                text.at(next) == u'(') {
                // The spaces between ISNULL and '(' are dropped, because rewriteIsNull starts
                // writing at the '('.
                i = rewriteIsNull(text, next, nullDate, out);
                continue;
            }
            out += word;
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

bool SqlCommand::isSqlite(const QSqlDatabase& connection) {
    return connection.driverName().startsWith(u"QSQLITE");
}

QStringList SqlCommand::sqliteStatements(const QString& text, const QString& nullDate) {
    // The expressions are static, so each is compiled once; all three ignore letter case.
    static const QRegularExpression counterKey(QStringLiteral(R"(\bCounter\s+PRIMARY\s+KEY\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression identityKey(
        QStringLiteral(
            R"(\bBigint\s+IDENTITY\s+NOT\s+NULL\s+CONSTRAINT\s+(\[[^\]]*\]|\S+)\s+PRIMARY\s+KEY\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression alterAdd(
        QStringLiteral(R"(^(\s*Alter\s+Table\s+(?:\[[^\]]*\]|\S+)\s+Add\s+))"),
        QRegularExpression::CaseInsensitiveOption);

    QString adapted = text;
    // Example: "ID Counter PRIMARY KEY" becomes "ID INTEGER PRIMARY KEY", which SQLite makes an
    // alias of the rowid.
    adapted.replace(counterKey, QStringLiteral("INTEGER PRIMARY KEY"));
    // \1 keeps the constraint name, bracketed or bare: "Bigint IDENTITY NOT NULL CONSTRAINT [PK_T]
    // PRIMARY KEY" becomes "INTEGER NOT NULL CONSTRAINT [PK_T] PRIMARY KEY".
    adapted.replace(identityKey, QStringLiteral("INTEGER NOT NULL CONSTRAINT \\1 PRIMARY KEY"));
    adapted = sqliteText(adapted, nullDate);

    // The match is anchored at the start, and head keeps its own spacing. Example: "Alter Table T
    // Add a Image, b Text(50)" gives "Alter Table T Add a Image" and "Alter Table T Add b
    // Text(50)"; a single column gives one statement.
    const QRegularExpressionMatch alter = alterAdd.match(adapted);
    if (!alter.hasMatch())
        return {adapted};
    const QString head = alter.captured(1);
    QStringList statements;
    for (const QString& column : splitTopLevel(adapted.mid(head.size())))
        statements << head + column.trimmed();
    return statements;
}

QSqlDatabase& SqlCommand::openConnection(QSqlDatabase* connection) {
    // Checked before any statement, so a null or closed connection gives a DatabaseError that
    // names it instead of a driver error.
    if (!connection)
        fail(QStringLiteral("no database connection"));
    if (!connection->isOpen())
        fail(QStringLiteral("database connection %1 is not open").arg(connection->connectionName()));
    return *connection;
}

void SqlCommand::execute(QSqlDatabase* connection, const QString& text, const QString& nullDate) {
    QSqlDatabase& db = openConnection(connection);
    // Other drivers get the text unchanged, so nullDate only has an effect on SQLite.
    const QStringList statements = isSqlite(db) ? sqliteStatements(text, nullDate) : QStringList{text};
    // A single statement runs without a savepoint around it.
    if (statements.size() == 1) {
        QSqlQuery query(db);
        if (!query.exec(statements.first()))
            fail(QStringLiteral("statement failed: %1: %2").arg(text, query.lastError().text()));
        return;
    }
    // A savepoint, not a transaction: it also nests inside a transaction the
    // host has open, and either way the statements take effect together.
    const auto control = [&db](const QString& statement) {
        QSqlQuery query(db);
        return query.exec(statement) ? QString() : query.lastError().text();
    };
    if (const QString error = control(QStringLiteral("SAVEPOINT hv_statement")); !error.isEmpty())
        fail(QStringLiteral("statement failed: %1: %2").arg(text, error));
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QString message = query.lastError().text();
            // finish() releases the failed query before the savepoint commands run on the same
            // connection.
            query.finish();
            // ROLLBACK TO undoes the columns already added but leaves the savepoint open, so
            // RELEASE is still needed. Their errors are ignored, so the statement's own error is
            // the one reported.
            control(QStringLiteral("ROLLBACK TO hv_statement"));
            control(QStringLiteral("RELEASE hv_statement"));
            fail(QStringLiteral("statement failed: %1: %2").arg(text, message));
        }
    }
    if (const QString error = control(QStringLiteral("RELEASE hv_statement")); !error.isEmpty())
        fail(QStringLiteral("statement failed: %1: %2").arg(text, error));
}

QSqlQuery SqlCommand::open(QSqlDatabase* connection, const QString& text) {
    QSqlDatabase& db = openConnection(connection);
    // Error messages name the caller's text, not the rewritten one.
    const QString statement = isSqlite(db) ? sqliteStatements(text).join(u';') : text;
    QSqlQuery query(db);
    if (!query.exec(statement))
        fail(QStringLiteral("query failed: %1: %2").arg(text, query.lastError().text()));
    // With no rows, first() leaves the query on no record and it is still returned, so callers
    // check isValid() before reading values.
    query.first();
    return query;
}
