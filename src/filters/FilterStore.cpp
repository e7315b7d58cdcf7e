#include "filters/FilterStore.h"

#include "core/base/Ascii.h"
#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
FilterRow ReadFilter(Query& q) {
    FilterRow r;
    r.FilterID = static_cast<int>(q.FieldByName("FilterID").AsInteger());
    r.FilterName = Trim(q.FieldByName("FilterName").AsView());
    r.HideGroups = static_cast<int>(q.FieldByName("HideGroups").AsInteger());
    return r;
}
}  // namespace

FilterStoreMessage StoreMessage(FilterStoreOutcome outcome, Engine engine, const std::string& name, bool editing) {
    FilterStoreMessage m;
    switch (outcome) {
    case FilterStoreOutcome::Stored:
        break;
    case FilterStoreOutcome::ReservedName:
        m.Heading = "Reserved filter name";
        m.Text = "The name \"All Messages\" is reserved for a system filter...";
        break;
    case FilterStoreOutcome::Duplicate:
        m.Heading = "Duplicate filter name detected";
        m.Text = "A filter with the name \"" + name + "\" already exists in the database. " +
                 (editing && engine == Engine::ADS ? "Filters must have unique names."
                                                   : "Filter names must be unique.");
        break;
    case FilterStoreOutcome::NotStored:
        m.Error = true;
        if (engine == Engine::MySQL) {
            m.Heading = "Unable to save filter to database";
            m.Text = "Corvane was not able to save your filter to the database. Try removing any unnecessary "
                     "characters from the filter name and try again.";
        } else if (engine == Engine::MSSQL) {
            m.Heading = "Unable to save filter";
            m.Text = "Corvane was not able to save your filter to the database. Try removing any unnecessary "
                     "characters in the filter name and try again.";
        } else {
            m.Heading = "Unable to add filter to database";
            m.Text = "Corvane was not able to add your filter into the database. You should try removing "
                     "unnecessary characters from the filter name and try again.";
        }
        break;
    }
    return m;
}

std::vector<FilterRow> FilterStore::List() {
    std::vector<FilterRow> out;
    Query q(conn_);
    q.SQL.Add("select FilterID, FilterName, HideGroups from filters order by FilterName");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(ReadFilter(q));
    q.Close();
    return out;
}

std::optional<FilterRow> FilterStore::ByID(int filterID) {
    Query q(conn_);
    q.SQL.Add("select FilterID, FilterName, HideGroups from filters where FilterID=:ID");
    q.ParamByName("ID").SetInt(filterID);
    q.Open();
    std::optional<FilterRow> r;
    if (!q.Eof())
        r = ReadFilter(q);
    q.Close();
    return r;
}

std::optional<FilterRow> FilterStore::ByName(std::string_view name) {
    Query q(conn_);
    q.SQL.Add("select FilterID, FilterName, HideGroups from filters where FilterName=:Name");
    q.ParamByName("Name").SetString(name);
    q.Open();
    std::optional<FilterRow> r;
    if (!q.Eof())
        r = ReadFilter(q);
    q.Close();
    return r;
}

std::vector<FilterCriterion> FilterStore::Criteria(int filterID) {
    std::vector<FilterCriterion> out;
    Query q(conn_);
    q.SQL.Add("select Sequence, FilterJoin, FilterField, FilterOp, FilterValue from filtersettings");
    q.SQL.Add("where FilterID=:ID order by Sequence");
    q.ParamByName("ID").SetInt(filterID);
    for (q.Open(); !q.Eof(); q.Next()) {
        FilterCriterion c;
        c.Sequence = static_cast<int>(q.Fields(0).AsInteger());
        // CHAR columns of the local engine come back padded; the join,
        // field and operator are short codes without blanks of their own.
        c.FilterJoin = Trim(q.Fields(1).AsView());
        c.FilterField = Trim(q.Fields(2).AsView());
        c.FilterOp = Trim(q.Fields(3).AsView());
        c.FilterValue = q.Fields(4).AsString();
        out.push_back(std::move(c));
    }
    q.Close();
    return out;
}

FilterStoreResult FilterStore::Store(FilterDefinition& def) {
    // The reserved-name test looks at the name as it will be stored.
    std::string name = Trim(def.FilterName);
    if (name.empty())
        name = "My Filter";
    if (name == kAllMessagesName)
        return {FilterStoreOutcome::ReservedName, {}};
    {
        Query q(conn_);
        q.SQL.Add("select FilterID from filters where FilterName=:Name and FilterID<>:ID");
        q.ParamByName("Name").SetString(name);
        q.ParamByName("ID").SetInt(def.FilterID);
        q.Open();
        bool dup = !q.Eof();
        q.Close();
        if (dup)
            return {FilterStoreOutcome::Duplicate, {}};
    }
    const int hide = def.HideGroups == 1 || def.HideGroups == 2 ? def.HideGroups : 0;
    int id = def.FilterID;
    try {
        Transaction tx(conn_);
        Query q(conn_);
        if (id > 0) {
            q.SQL.Add("update filters set HideGroups=:Hide, FilterName=:Name where FilterID=:ID");
            q.ParamByName("Hide").SetInt(hide);
            q.ParamByName("Name").SetString(name);
            q.ParamByName("ID").SetInt(id);
            q.ExecSQL();
            q.SQL.Clear();
            q.SQL.Add("delete from filtersettings where FilterID=:ID");
            q.ParamByName("ID").SetInt(id);
            q.ExecSQL();
        } else {
            q.SQL.Add("insert into filters (FilterName, HideGroups) values (:Name, :Hide)");
            q.ParamByName("Name").SetString(name);
            q.ParamByName("Hide").SetInt(hide);
            q.ExecSQL();
            id = static_cast<int>(conn_.LastInsertId());
            if (id < 1)
                throw DatabaseError(DbErrorKind::Other, 0, "no id for the new filter");
        }
        q.SQL.Clear();
        q.SQL.Add("insert into filtersettings (FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue)");
        q.SQL.Add("values (:ID, :Seq, :FilterJoin, :FilterField, :FilterOp, :FilterValue)");
        int seq = 1;
        for (auto& c : def.Criteria) {
            q.ParamByName("ID").SetInt(id);
            q.ParamByName("Seq").SetInt(seq);
            q.ParamByName("FilterJoin").SetString(Trim(c.FilterJoin));
            q.ParamByName("FilterField").SetString(Trim(c.FilterField));
            q.ParamByName("FilterOp").SetString(Trim(c.FilterOp));
            q.ParamByName("FilterValue").SetString(Trim(c.FilterValue));
            q.ExecSQL();
            c.Sequence = seq++;
        }
        tx.Commit();
    } catch (const DatabaseError& e) {
        return {FilterStoreOutcome::NotStored, e.what()};
    }
    def.FilterID = id;
    def.FilterName = name;
    return {FilterStoreOutcome::Stored, {}};
}

void FilterStore::Delete(int filterID) {
    Transaction tx(conn_);
    Query q(conn_);
    q.SQL.Add("delete from filtersettings where FilterID=:ID");
    q.ParamByName("ID").SetInt(filterID);
    q.ExecSQL();
    q.SQL.Clear();
    q.SQL.Add("delete from filters where FilterID=:ID");
    q.ParamByName("ID").SetInt(filterID);
    q.ExecSQL();
    tx.Commit();
}

void FilterStore::SaveLastFilter(int workgroupID, int newsgroupID, int activeFilterID) {
    Query q(conn_);
    if (newsgroupID == -1) {
        q.SQL.Add("update workgroups set LastFilter=:F where WorkgroupID=:W");
    } else {
        q.SQL.Add("update workgrpdtl set LastFilter=:F where WorkgroupID=:W and NewsgroupID=:N");
        q.ParamByName("N").SetInt(newsgroupID);
    }
    q.ParamByName("F").SetInt(activeFilterID);
    q.ParamByName("W").SetInt(workgroupID);
    q.ExecSQL();
}

void FilterStore::WriteYesNoSetting(std::string_view settingName, bool on) {
    Query q(conn_);
    q.SQL.Add("update settings set SettingValue=:V where SettingName=:N");
    q.ParamByName("V").SetString(on ? "Yes" : "No");
    q.ParamByName("N").SetString(settingName);
    q.ExecSQL();
}

std::string DateOperandText(double day, char decimalSeparator) {
    return FixedText(day, 12, 4, decimalSeparator);
}

}  // namespace cvp
