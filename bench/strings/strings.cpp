// strings: concatenation, substrings, plain search and substitution (native reference)
#include <cstdio>
#include <string>

static std::string build(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s = s + "item" + std::to_string(i) + ";";
    return s;
}

// plain search for every occurrence, each search starting one past the last hit
static int count_found(const std::string &s, const char *word)
{
    int c = 0;
    size_t p = s.find(word);
    while (p != std::string::npos) {
        c = c + 1;
        p = s.find(word, p + 1);
    }
    return c;
}

// split at ";" with search + substring, summing the field lengths
static int field_lengths(const std::string &s)
{
    int total = 0;
    size_t start = 0;
    size_t p = s.find(';', start);
    while (p != std::string::npos) {
        std::string field = s.substr(start, p - start);
        total = total + (int)field.size();
        start = p + 1;
        p = s.find(';', start);
    }
    return total;
}

// replace every non-overlapping occurrence of from, left to right; returns the count
static int replace_all(const std::string &s, const std::string &from, const std::string &to,
                       std::string *out)
{
    int n = 0;
    size_t pos = 0;
    out->clear();
    size_t p = s.find(from);
    while (p != std::string::npos) {
        out->append(s, pos, p - pos);
        out->append(to);
        pos = p + from.size();
        n = n + 1;
        p = s.find(from, pos);
    }
    out->append(s, pos, std::string::npos);
    return n;
}

int main()
{
    int found = 0, fields = 0, replaced = 0, length = 0;
    std::string t;
    for (int k = 0; k < 1000; k++) {
        std::string s = build(300);
        found = found + count_found(s, "m1");
        fields = fields + field_lengths(s);
        replaced = replaced + replace_all(s, "item", "#", &t);
        length = length + (int)t.size();
    }
    std::printf("found = %d\n", found);
    std::printf("fields = %d\n", fields);
    std::printf("replaced = %d\n", replaced);
    std::printf("length = %d\n", length);
    return 0;
}
