/*
 * Builds and runs schema statements for two SQL dialects: one for a databaseClass equal to
 * "access" in any case, and one for every other class. Static builders assemble CREATE TABLE,
 * ALTER TABLE … ADD and UPDATE text with the dialect's quotes, literals and constraint names. The
 * hv_DB_ methods check existence first and then pass the text to run(), which shows it to the
 * observer and executes it through SqlCommand, turning a DatabaseError into false. The injected
 * clock names primary-key constraints, and keyConstraintTime() remembers the last time it gave out
 * so that those names stay distinct.
 */
#include "SchemaHelpers.h"

#include "IntegerText.h"
#include "SqlCommand.h"

#include <QSqlRecord>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

// These are the type names the builders compare typeName against; a name matching none of them
// makes the builders return an empty statement.
const QString SchemaHelpers::TextType = u"字符型"_s;
const QString SchemaHelpers::MemoType = u"备注型"_s;
const QString SchemaHelpers::DateType = u"日期型"_s;
const QString SchemaHelpers::BooleanType = u"布尔型"_s;
const QString SchemaHelpers::NumberType = u"数字型"_s;
const QString SchemaHelpers::IntegerType = u"整数型"_s;
const QString SchemaHelpers::CurrencyType = u"货币型"_s;
const QString SchemaHelpers::OleType = u"OLE型"_s;

namespace {

// Types whose default goes through numericDefault() and whose missing value becomes 0.
bool isNumericType(const QString& type) {
    return type == SchemaHelpers::NumberType || type == SchemaHelpers::IntegerType ||
           type == SchemaHelpers::CurrencyType;
}

// A bracketed column name gives the text inside the brackets; one qualified
// by a table ("[T.C]") gives its column part.
QString reducedColumnName(QString name) {
    if (name.startsWith(u'[') && name.endsWith(u']')) {
        const qsizetype dot = name.indexOf(u'.');
        if (dot >= 0)
            name = name.mid(dot + 1);
        name = name.mid(1, name.size() - 2);
    }
    return name;
}

} // namespace

SchemaHelpers::SchemaHelpers(std::function<QDateTime()> now) : m_now(std::move(now)) {}

bool SchemaHelpers::isAccessDialect(const QString& databaseClass) {
    return databaseClass.compare(u"access", Qt::CaseInsensitive) == 0;
}

bool SchemaHelpers::hv_DB_TableExists(QSqlDatabase* connection, const QString& table) {
    if (!connection || table.isEmpty())
        return false;
    // Names are compared without regard to case; a null connection or an empty name is never
    // found.
    const QString wanted = table.toLower();
    for (const QString& name : SqlCommand::openConnection(connection).tables(QSql::Tables)) {
        if (name.toLower() == wanted)
            return true;
    }
    return false;
}

bool SchemaHelpers::hv_DB_FieldExists(QSqlDatabase* connection, const QString& table, const QString& column) {
    const QSqlRecord record = SqlCommand::openConnection(connection).record(table);
    const QString wanted = column.trimmed().toLower();
    for (int i = 0; i < record.count(); ++i) {
        // Both sides are trimmed and lower-cased, and bracketed field names lose their brackets,
        // so "[Name]" matches "name ".
        if (reducedColumnName(record.fieldName(i)).trimmed().toLower() == wanted)
            return true;
    }
    return false;
}

QString SchemaHelpers::hv_DB_DateQuote(const QString& databaseClass) {
    return isAccessDialect(databaseClass) ? u"#"_s : u"'"_s;
}

QString SchemaHelpers::hv_DB_StrQuote(const QString& databaseClass) {
    return isAccessDialect(databaseClass) ? u"\""_s : u"'"_s;
}

QString SchemaHelpers::hv_DB_TrueValue(const QString& databaseClass) {
    return isAccessDialect(databaseClass) ? u"True"_s : u"1"_s;
}

QString SchemaHelpers::hv_DB_FalseValue(const QString& databaseClass) {
    return isAccessDialect(databaseClass) ? u"False"_s : u"0"_s;
}

QString SchemaHelpers::hv_StrReplace(const QString& source, const QString& search, bool replaceAll,
                                     const QString& replacement) {
    // An empty search, or one equal to its replacement, returns the source untouched.
    if (search == replacement || search.isEmpty())
        return source;
    const qsizetype first = source.indexOf(search);
    if (first < 0)
        return source;
    // Only the first occurrence is replaced: "a(b(c" with "(" → "_" gives "a_b(c", and with
    // replaceAll it gives "a_b_c".
    if (!replaceAll)
        return QString(source).replace(first, search.size(), replacement);
    // Left to right, never looking again inside text already replaced.
    return QString(source).replace(search, replacement);
}

QString SchemaHelpers::numericDefault(const QString& typeName, const QString& defaultText) {
    // The text NULL becomes 0, so a numeric column always gets a literal default.
    if (defaultText == u"NULL")
        return u"0"_s;
    if (typeName == IntegerType) {
        try {
            // Only validity is checked; a valid text is returned as given, not normalized.
            integerFromText(defaultText);
        } catch (const ConversionError&) {
            return u"0"_s;
        }
        return defaultText;
    }
    bool ok = false;
    const double value = defaultText.trimmed().toDouble(&ok);
    // Other numeric types accept any finite decimal, with surrounding spaces allowed for the
    // check; "abc" or an infinity gives "0".
    return ok && std::isfinite(value) ? defaultText : u"0"_s;
}

QString SchemaHelpers::createTableStatement(const QString& databaseClass, const QString& table, bool withId,
                                            const QDateTime& now) {
    const QString head = u"CREATE TABLE ["_s + table.trimmed() + u']';
    if (!withId)
        return head;
    if (isAccessDialect(databaseClass))
        return head + u"(ID Counter PRIMARY KEY)"_s;
    // Outside Access, the key constraint name carries the time as 14 digits (yyyyMMddhhmmss),
    // which is why keyConstraintTime() keeps those times apart.
    return head + u"(ID Bigint IDENTITY NOT NULL CONSTRAINT ID_BK_"_s + now.toString(u"yyyyMMddhhmmss"_s) +
           u" PRIMARY KEY)"_s;
}

QString SchemaHelpers::addFieldStatement(const QString& databaseClass, const QString& table,
                                         const QString& column, const QString& constraintName,
                                         const QString& typeName, int length, const QString& defaultText) {
    const bool access = isAccessDialect(databaseClass);
    const QString t = table.trimmed();
    const QString c = column.trimmed();
    const QString q = hv_DB_StrQuote(databaseClass);
    const QString d = hv_DB_DateQuote(databaseClass);
    // The constraint name is HV_ plus table_column, or HV_ plus the given name, with both
    // parentheses turned into underscores; table T and column Amt(1) give HV_T_Amt_1_. Only the
    // non-Access statements use it.
    const QString k = hv_StrReplace(hv_StrReplace(constraintName.isEmpty() ? u"HV_"_s + t + u'_' + c
                                                                           : u"HV_"_s + constraintName,
                                                  u"("_s, true, u"_"_s),
                                    u")"_s, true, u"_"_s)
                          .trimmed();
    const QString head = u"Alter Table ["_s + t + u"] Add ["_s + c;
    // For the text types, a NULL default means an empty quoted string.
    const QString text = defaultText == u"NULL" ? QString() : defaultText;

    if (typeName == TextType) {
        // A length below 1 gives Varchar(255).
        const QString n = QString::number(length < 1 ? 255 : length);
        return access ? head + u"] Varchar("_s + n + u") Default "_s + q + text + q
                      : head + u"] Varchar("_s + n + u") CONSTRAINT "_s + k + u" Default("_s + q + text + q +
                            u')';
    }
    if (typeName == MemoType) {
        return access ? head + u"] Memo Default "_s + q + text + q
                      : head + u"] ntext CONSTRAINT "_s + k + u" Default("_s + q + text + q + u')';
    }
    if (typeName == DateType) {
        QString statement = head + u"] DateTime"_s;
        // A date column whose default is NULL gets no Default clause; any other default is wrapped
        // in the dialect's date quotes.
        if (defaultText != u"NULL")
            statement +=
                access ? u" Default "_s + d + defaultText + d : u" Default("_s + d + defaultText + d + u')';
        return statement;
    }
    if (typeName == BooleanType) {
        if (!access) {
            // Outside Access, only TRUE or 1 as written give Default(1); anything else, NULL
            // included, gives Default(0).
            const bool on = defaultText == u"TRUE" || defaultText == u"1";
            return head + u"] bit CONSTRAINT "_s + k + (on ? u" Default(1)"_s : u" Default(0)"_s);
        }
        const QString upper = defaultText.toUpper();
        // In Access, the default is kept only when it is TRUE, FALSE, 0 or 1 in any case;
        // otherwise it is False.
        const bool literal = defaultText != u"NULL" &&
                             (upper == u"TRUE" || upper == u"FALSE" || upper == u"0" || upper == u"1");
        return head + u"] logical"_s + (literal ? u" Default "_s + defaultText : u" Default False"_s);
    }
    if (typeName == OleType) {
        // An OLE column becomes two columns: cPATH (text with an empty default) and cOLE (Image).
        // The head's open "[c" is completed by "PATH]".
        return access ? head + u"PATH] Varchar(255) Default \"\",["_s + c + u"OLE] Image"_s
                      : head + u"PATH] Varchar(255) CONSTRAINT "_s + k + u"PATH Default("_s + q + q +
                            u"),["_s + c + u"OLE] Image"_s;
    }
    if (isNumericType(typeName)) {
        // Number maps to Double in Access and to Float elsewhere; Integer and Money are the same
        // in both dialects.
        const QString sqlType = typeName == NumberType    ? (access ? u"Double"_s : u"Float"_s)
                                : typeName == IntegerType ? u"Integer"_s
                                                          : u"Money"_s;
        const QString value = numericDefault(typeName, defaultText);
        return access ? head + u"] "_s + sqlType + u" Default "_s + value
                      : head + u"] "_s + sqlType + u" CONSTRAINT "_s + k + u" Default("_s + value + u')';
    }
    // An unknown type gives an empty statement, which run() refuses.
    return QString();
}

QString SchemaHelpers::setFieldDefaultStatement(const QString& databaseClass, const QString& table,
                                                const QString& column, const QString& typeName,
                                                const QString& defaultText, const QString& rowCondition) {
    const bool access = isAccessDialect(databaseClass);
    const QString c = column.trimmed();
    const QString q = hv_DB_StrQuote(databaseClass);
    const QString d = hv_DB_DateQuote(databaseClass);
    const bool isNull = defaultText == u"NULL";
    QString set;
    QString condition;
    // The SET part fills the column, and the condition limits it to null rows. Access uses the
    // one-argument ISNULL(c), while the other dialect compares ISNULL(c, x) with that same x.
    if (typeName == TextType || typeName == MemoType) {
        const QString value = isNull ? QString() : defaultText;
        set = u"]="_s + q + value + q;
        condition = access ? u" Where ISNULL("_s + c + u')'
                           : u" Where ISNULL("_s + c + u',' + q + u"NULL"_s + q + u")="_s + q + u"NULL"_s + q;
    } else if (isNumericType(typeName)) {
        const QString value = isNull ? u"0"_s : defaultText;
        set = u"]="_s + value;
        condition = access ? u" Where ISNULL("_s + c + u')' : u" Where ISNULL("_s + c + u",-88888)=-88888"_s;
    } else if (typeName == DateType) {
        set = u"]="_s + d + defaultText + d;
        condition =
            access ? u" Where ISNULL("_s + c + u')'
                   : u" Where ISNULL("_s + c + u',' + d + defaultText + d + u")="_s + d + defaultText + d;
    } else if (typeName == BooleanType) {
        // A NULL default becomes false in Access or 0 elsewhere, and the same value serves in the
        // null test.
        const QString value = isNull ? (access ? u"false"_s : u"0"_s) : defaultText;
        set = u"]="_s + value;
        condition = access ? u" Where ISNULL("_s + c + u')'
                           : u" Where ISNULL("_s + c + u',' + value + u")="_s + value;
    } else if (typeName == OleType) {
        // For OLE, the default goes to the PATH column, the one the add statement gave a text
        // default.
        const QString value = isNull ? QString() : defaultText;
        set = u"PATH]="_s + q + value + q;
        condition =
            access ? u" Where ISNULL("_s + c + u"PATH)"_s
                   : u" Where ISNULL("_s + c + u"PATH,"_s + q + u"NULL"_s + q + u")="_s + q + u"NULL"_s + q;
    } else {
        return QString();
    }
    // A non-blank row condition replaces the null test entirely, so rows that already hold values
    // can be updated too.
    if (!rowCondition.trimmed().isEmpty())
        condition = u" Where "_s + rowCondition;
    return u"Update ["_s + table.trimmed() + u"] set ["_s + c + set + condition;
}

bool SchemaHelpers::run(QSqlDatabase* connection, const QString& statement, const QString& nullDate) const {
    // An empty statement, such as one built for an unknown type, fails without reaching the
    // observer.
    if (statement.isEmpty())
        return false;
    // The observer sees each statement before it runs, whether or not the execution then succeeds.
    if (m_observer)
        m_observer(statement);
    try {
        SqlCommand::execute(connection, statement, nullDate);
    } catch (const DatabaseError&) {
        return false;
    }
    return true;
}

QDateTime SchemaHelpers::keyConstraintTime() const {
    // Whole seconds: the name shows no more.
    QDateTime time = m_now();
    // Milliseconds are dropped before comparing. If the clock hasn't moved past the last time
    // given out, that time plus one second is used instead: calls at 10:00:05.2 and 10:00:05.7
    // give 10:00:05 and 10:00:06.
    time.setTime(QTime(time.time().hour(), time.time().minute(), time.time().second()));
    if (m_lastKeyConstraintTime.isValid() && time <= m_lastKeyConstraintTime)
        time = m_lastKeyConstraintTime.addSecs(1);
    m_lastKeyConstraintTime = time;
    return time;
}

int SchemaHelpers::hv_DB_CreateTable(QSqlDatabase* connection, const QString& databaseClass,
                                     const QString& table, bool withId) const {
    // An existing table, matched in any case, returns before anything runs.
    if (hv_DB_TableExists(connection, table))
        return TableAlreadyExists;
    // Only a named key constraint takes its time from keyConstraintTime(), so other calls don't
    // advance the remembered time.
    const bool namesConstraint = withId && !isAccessDialect(databaseClass);
    const QDateTime now = namesConstraint ? keyConstraintTime() : m_now();
    return run(connection, createTableStatement(databaseClass, table, withId, now)) ? TableCreated
                                                                                   : CreateTableFailed;
}

int SchemaHelpers::hv_DB_AddField(QSqlDatabase* connection, const QString& databaseClass,
                                  const QString& table, const QString& column, const QString& constraintName,
                                  const QString& typeName, int length, const QString& defaultText) const {
    if (!hv_DB_TableExists(connection, table))
        return AddFieldTableMissing;
    // An OLE column is checked through its PATH column, the name the add statement creates.
    const QString existing = typeName == OleType ? column.trimmed() + u"PATH"_s : column;
    if (hv_DB_FieldExists(connection, table, existing))
        return FieldAlreadyExists;
    // The numeric default is normalized for the follow-up UPDATE; addFieldStatement normalizes its
    // own copy.
    const QString value = isNumericType(typeName) ? numericDefault(typeName, defaultText) : defaultText;
    if (!run(connection,
             addFieldStatement(databaseClass, table, column, constraintName, typeName, length, defaultText)))
        return AddFieldFailed;
    // Rows that existed before the column get the default too; whether that
    // works does not change the result.
    try {
        // hv_DB_SetFieldDefault repeats the existence checks, now finds the new column, and fills
        // its null rows.
        hv_DB_SetFieldDefault(connection, databaseClass, table, column, typeName, value, QString());
    } catch (const DatabaseError&) {
    }
    return FieldAdded;
}

int SchemaHelpers::hv_DB_SetFieldDefault(QSqlDatabase* connection, const QString& databaseClass,
                                         const QString& table, const QString& column, const QString& typeName,
                                         const QString& defaultText, const QString& rowCondition) const {
    if (!hv_DB_TableExists(connection, table))
        return SetDefaultTableMissing;
    const QString existing = typeName == OleType ? column.trimmed() + u"PATH"_s : column;
    if (!hv_DB_FieldExists(connection, table, existing))
        return SetDefaultFieldMissing;
    // A date column's default "NULL" is no date: on SQLite the rows stay
    // null (the other engines refuse the statement).
    const QString nullDate = typeName == DateType && defaultText == u"NULL"
                                 ? hv_DB_DateQuote(databaseClass) + defaultText + hv_DB_DateQuote(databaseClass)
                                 : QString();
    return run(connection,
               setFieldDefaultStatement(databaseClass, table, column, typeName, defaultText, rowCondition),
               nullDate)
               ? DefaultSet
               : SetDefaultFailed;
}
