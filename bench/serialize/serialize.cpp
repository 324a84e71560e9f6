// serialize: a tree of records written out as text and read back by a
// general reader, which checks the round trip (native reference). A record
// is {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
// shape, the reader only the syntax: "{" items "}", where an item is a field
// name=value or a list element, and a value a table, a string or a number.
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct Table;

struct Value {
    enum Kind { NUMBER, STRING, TABLE } kind = NUMBER;
    int number = 0;
    std::string string;
    std::unique_ptr<Table> table;
};

// a table read from text: its fields and its list elements
struct Table {
    std::unordered_map<std::string, Value> fields;
    std::vector<Value> items;
};

static Value number_value(int n)
{
    Value v;
    v.number = n;
    return v;
}

static Value string_value(std::string s)
{
    Value v;
    v.kind = Value::STRING;
    v.string = std::move(s);
    return v;
}

static Value table_value(std::unique_ptr<Table> t)
{
    Value v;
    v.kind = Value::TABLE;
    v.table = std::move(t);
    return v;
}

static const char *const SYLLABLES[] = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
                                        "ve", "xa", "yo", "zu", "be", "do", "fi", "gu"};
static const char *const TAGS[] = {"red", "green", "blue", "old", "new", "big", "small", "odd"};

// x = x * 171 mod 30269
static int seed = 1;

static int draw(int n)
{
    seed = (seed * 171) % 30269;
    return seed % n;
}

static int last_id = 1;

static std::unique_ptr<Table> make(int depth)
{
    auto node = std::make_unique<Table>();
    node->fields["id"] = number_value(last_id);
    std::string name = SYLLABLES[draw(16)];
    name += SYLLABLES[draw(16)];
    node->fields["name"] = string_value(name);
    last_id = last_id + 1;
    auto tags = std::make_unique<Table>();
    int n = draw(4);
    for (int i = 1; i <= n; i++)
        tags->items.push_back(string_value(TAGS[draw(8)]));
    node->fields["tags"] = table_value(std::move(tags));
    auto kids = std::make_unique<Table>();
    if (depth > 0) {
        n = draw(3) + 1;
        for (int i = 1; i <= n; i++)
            kids->items.push_back(table_value(make(depth - 1)));
    }
    node->fields["kids"] = table_value(std::move(kids));
    return node;
}

// the writer: the text of one record
static std::string serialize(const Table &node)
{
    std::string s = "{id=" + std::to_string(node.fields.at("id").number) + ",name=\"" +
                    node.fields.at("name").string + "\",tags={";
    const Table &tags = *node.fields.at("tags").table;
    for (size_t i = 0; i < tags.items.size(); i++) {
        if (i > 0)
            s += ",";
        s += "\"" + tags.items[i].string + "\"";
    }
    s += "},kids={";
    const Table &kids = *node.fields.at("kids").table;
    for (size_t i = 0; i < kids.items.size(); i++) {
        if (i > 0)
            s += ",";
        s += serialize(*kids.items[i].table);
    }
    return s + "}}";
}

// the reader: text and pos are file-level; pos is the next byte to read
static std::string text;
static size_t pos;

static std::unique_ptr<Table> read_table();

static Value read_value()
{
    int c = text[pos];
    if (c == '{')
        return table_value(read_table());
    if (c == '"') {
        size_t e = text.find('"', pos + 1);
        std::string s = text.substr(pos + 1, e - pos - 1);
        pos = e + 1;
        return string_value(std::move(s));
    }
    int v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + c - '0';
        c = text[++pos];
    }
    return number_value(v);
}

// at "{": the name=value items are fields, the others list elements
static std::unique_ptr<Table> read_table()
{
    auto t = std::make_unique<Table>();
    int c = text[++pos];
    while (c != '}') {
        if (c >= 'a' && c <= 'z') {
            size_t e = text.find('=', pos);
            std::string key = text.substr(pos, e - pos);
            pos = e + 1;
            t->fields[key] = read_value();
        } else {
            t->items.push_back(read_value());
        }
        c = text[pos];
        if (c == ',')
            c = text[++pos];
    }
    pos = pos + 1;
    return t;
}

static std::unique_ptr<Table> parse(const std::string &s)
{
    text = s;
    pos = 0;
    return read_table();
}

static int nodes = 0, ids = 0, letters = 0;

// a walk of what was read: records, the sum of their ids, and the letters of
// their names and tags
static void walk(const Table &node)
{
    nodes = nodes + 1;
    ids = ids + node.fields.at("id").number;
    if (ids >= 1000000)
        ids = ids - 1000000;
    letters = letters + (int)node.fields.at("name").string.size();
    for (const Value &tag : node.fields.at("tags").table->items)
        letters = letters + (int)tag.string.size();
    for (const Value &kid : node.fields.at("kids").table->items)
        walk(*kid.table);
}

int main()
{
    const int depth = 10, rounds = 80;
    std::unique_ptr<Table> tree = make(depth);
    int same = 0;
    for (int k = 0; k < rounds; k++) {
        std::string s = serialize(*tree);
        std::unique_ptr<Table> copy = parse(s);
        if (serialize(*copy) == s)
            same = same + 1;
        walk(*copy);
        tree = std::move(copy);
    }
    std::printf("length = %d\n", (int)serialize(*tree).size());
    std::printf("round trips = %d\n", same);
    std::printf("nodes = %d\n", nodes);
    std::printf("ids = %d\n", ids);
    std::printf("letters = %d\n", letters);
    return 0;
}
