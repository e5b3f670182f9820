#include "shared/store/postgres/pg_query_translator.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quorvel {

namespace {

constexpr double kExactDoubleLimit = 9007199254740992.0;  // 2^53: integers below it are exact doubles

// jsonb cannot hold U+0000: it stands as U+0001 in the data column, which keeps nearly every string's place
// in the order. Filters on strings holding either character are only narrowings (see holdsNul()).
QString sanitised(const QString& text) {
    if (!text.contains(QChar(0))) return text;
    QString copy = text;
    copy.replace(QChar(0), QChar(1));
    return copy;
}

bool holdsNul(const QString& text) { return text.contains(QChar(0)) || text.contains(QChar(1)); }

bool holdsNul(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::String:
            return holdsNul(value.toString());
        case Value::Kind::List:
            for (const Value& element : value.toList()) {
                if (holdsNul(element)) return true;
            }
            return false;
        case Value::Kind::Map:
            for (const auto& [key, element] : value.toMap()) {
                if (holdsNul(key) || holdsNul(element)) return true;
            }
            return false;
        default:
            return false;
    }
}

QJsonValue encodeDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return d;
}

QJsonObject encode(const Value& value);

QJsonObject encodeMap(const ValueMap& map) {
    QJsonObject object;
    for (const auto& [key, element] : map) object.insert(sanitised(key), encode(element));
    return object;
}

QJsonObject tagged(const char* type, QJsonValue inner) {
    return QJsonObject{{QLatin1String(type), std::move(inner)}};
}

QJsonObject encode(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool:
            return tagged("booleanValue", value.toBool());
        case Value::Kind::Integer:
            return tagged("integerValue", QString::number(value.toInt()));
        case Value::Kind::Double:
            return tagged("doubleValue", encodeDouble(value.toDouble()));
        case Value::Kind::String:
            return tagged("stringValue", sanitised(value.toString()));
        case Value::Kind::Timestamp:
            return tagged("timestampValue", QString::number(value.toTimestamp()->micros));
        case Value::Kind::List: {
            QJsonArray array;
            for (const Value& element : value.toList()) array.append(encode(element));
            return tagged("arrayValue", array);
        }
        case Value::Kind::Map:
            return tagged("mapValue", encodeMap(value.toMap()));
        default:
            return tagged("nullValue", QJsonValue());
    }
}

// {s1: {"mapValue": {s2: ... {sk: leaf}}}}
QByteArray containment(const QStringList& segments, const QJsonObject& leaf) {
    QJsonObject inner = leaf;
    for (qsizetype i = segments.size() - 1; i >= 0; --i) {
        QJsonObject level{{sanitised(segments[i]), inner}};
        inner = i > 0 ? QJsonObject{{QStringLiteral("mapValue"), level}} : level;
    }
    return QJsonDocument(inner).toJson(QJsonDocument::Compact);
}

// The tagged forms a stored value may have and still equal `wanted` as QueryMatcher compares (numbers
// across integer and double). Empty when no finite set of forms covers them.
std::vector<QJsonObject> equalForms(const Value& wanted) {
    if (wanted.isInteger()) {
        return {encode(wanted), encode(Value(static_cast<double>(wanted.toInt())))};
    }
    if (wanted.isDouble()) {
        const double d = wanted.toDouble();
        std::vector<QJsonObject> forms{encode(wanted)};
        if (std::isfinite(d) && d == std::floor(d)) {
            if (std::fabs(d) >= kExactDoubleLimit) return {};  // many integers round to it
            forms.push_back(encode(Value(static_cast<qint64>(d))));
        }
        return forms;
    }
    return {encode(wanted)};
}

class Builder {
  public:
    QByteArray param(QByteArray value) {
        params.push_back(std::move(value));
        return QByteArrayLiteral("$") + QByteArray::number(params.size());
    }

    // SQL for one filter, or empty when it cannot go into SQL; sets exact = false when it is only a
    // narrowing.
    QByteArray filter(const FieldFilter& f, bool& exact) {
        const QStringList segments = splitFieldPath(f.field);
        if (holdsNul(f.value) || holdsNul(f.field)) {
            exact = false;
            return {};
        }
        switch (f.op) {
            case FieldFilter::Op::Equal:
            case FieldFilter::Op::ArrayContains: {
                const bool inList = f.op == FieldFilter::Op::ArrayContains;
                std::vector<QJsonObject> forms = equalForms(f.value);
                if (forms.empty()) {
                    exact = false;
                    return {};
                }
                // Containment of a list or map also holds for larger ones: a narrowing only.
                if (f.value.isList() || f.value.isMap()) exact = false;
                QByteArray sql = "(";
                for (std::size_t i = 0; i < forms.size(); ++i) {
                    const QJsonObject leaf =
                        inList ? QJsonObject{{QStringLiteral("arrayValue"), QJsonArray{forms[i]}}} : forms[i];
                    if (i > 0) sql += " OR ";
                    sql += "data @> " + param(containment(segments, leaf)) + "::jsonb";
                }
                return sql + ")";
            }
            case FieldFilter::Op::GreaterOrEqual:
            case FieldFilter::Op::LessThan: {
                const QByteArray path = param(PgQueryTranslator::jsonPath(segments));
                const char* op = f.op == FieldFilter::Op::GreaterOrEqual ? " >= " : " < ";
                if (f.value.isString()) {
                    // Only strings compare with strings; other types give NULL, which matches nothing.
                    return "((data #> " + path + "::text[]) ->> 'stringValue') COLLATE \"C\"" + op +
                           param(f.value.toString().toUtf8()) + "::text COLLATE \"C\"";
                }
                exact = false;
                // The type class at least.
                const int rank = f.value.isNull()        ? 0
                                 : f.value.isBool()      ? 1
                                 : f.value.isNumber()    ? 2
                                 : f.value.isTimestamp() ? 3
                                 : f.value.isList()      ? 5
                                                         : 6;
                return "quorvel_type_rank(data #> " + path +
                       "::text[]) = " + param(QByteArray::number(rank)) + "::int";
            }
        }
        exact = false;
        return {};
    }

    PgParams params;
};

}  // namespace

QByteArray PgQueryTranslator::jsonPath(const QStringList& segments) {
    QByteArray literal = "{";
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0) literal += ",\"mapValue\",";
        QByteArray element = sanitised(segments[i]).toUtf8();
        element.replace('\\', "\\\\").replace('"', "\\\"");
        literal += '"' + element + '"';
    }
    return literal + '}';
}

QByteArray PgQueryTranslator::dataJson(const ValueMap& data) {
    return QJsonDocument(encodeMap(data)).toJson(QJsonDocument::Compact);
}

PgQueryTranslator::Statement PgQueryTranslator::translate(const QuerySpec& spec, bool withLimit,
                                                          bool orderKept) {
    Builder builder;
    Statement statement;
    QByteArray where;
    if (spec.collectionGroup) {
        where = "collection_id = " + builder.param(spec.collectionPath.toUtf8());
        // Collections below "a/b" have parents between "a/b/" and "a/b0" ('0' follows '/'); both narrowings
        // at once read where their ranges overlap.
        for (const std::optional<QString>& below : {spec.withinDocument, spec.withinCollection}) {
            if (!below) continue;
            where += " AND parent > " + builder.param((*below + QLatin1Char('/')).toUtf8()) +
                     " AND parent < " + builder.param((*below + QLatin1Char('0')).toUtf8());
        }
    } else {
        where = "parent = " + builder.param(spec.collectionPath.toUtf8());  // always $1
    }
    QByteArray filters;
    for (const FieldFilter& filter : spec.filters) {
        const QByteArray sql = builder.filter(filter, statement.exact);
        if (!sql.isEmpty()) filters += " AND " + sql;
    }
    statement.limitInSql = withLimit && spec.limit && statement.exact;
    if (spec.orderByDescending && statement.limitInSql && orderKept && !spec.collectionGroup) {
        // Newest keys first through the order index, the documents joined to them.
        statement.sql =
            "SELECT d.path, d.body FROM order_keys AS k JOIN documents AS d ON d.path = k.path WHERE "
            "k.parent = $1 AND k.field = " +
            builder.param(spec.orderByDescending->toUtf8()) + " AND NOT d.deleted" + filters +
            " ORDER BY k.key DESC, k.path DESC";
    } else if (spec.orderByDescending && statement.limitInSql) {
        const QByteArray path = builder.param(jsonPath(splitFieldPath(*spec.orderByDescending)));
        statement.sql =
            "SELECT path, body FROM (SELECT path, body, data #> " + path +
            "::text[] AS v FROM documents WHERE " + where + " AND NOT deleted" + filters +
            ") AS d WHERE v IS NOT NULL ORDER BY quorvel_type_rank(v) DESC, quorvel_number_key(v) DESC "
            "NULLS LAST, quorvel_timestamp_key(v) DESC, quorvel_bool_key(v) DESC, "
            "(v ->> 'stringValue') COLLATE \"C\" DESC, path DESC";
    } else {
        // Without a limit in SQL the order is the caller's: rows come in path order, as QueryMatcher wants
        // them.
        statement.sql = "SELECT path, body FROM documents WHERE " + where + " AND NOT deleted" + filters +
                        " ORDER BY path";
    }
    if (statement.limitInSql)
        statement.sql += " LIMIT " + builder.param(QByteArray::number(*spec.limit)) + "::bigint";
    statement.params = std::move(builder.params);
    return statement;
}

}  // namespace quorvel
