// join: text built from many small strings in loops: lines of words, each
// joined to the one before, and documents of numbered lines, each line
// appended to the growing document (native reference)
#include <cstdio>
#include <string>

static const char *const WORDS[] = {
    "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
    "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
    "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
    "yankee", "zulu", "one", "two", "three", "four", "five", "six"};

// count words, from the w-th of the list on in steps of 5 (wrapping round)
static std::string line(int w, int count)
{
    std::string s = WORDS[w - 1];
    for (int i = 1; i < count; i++) {
        w = w + 5;
        if (w > 32)
            w = w - 32;
        s += " ";
        s += WORDS[w - 1];
    }
    return s + ".";
}

// lines numbered lines, the first starting at the w-th word
static std::string document(int lines, int w)
{
    std::string doc;
    int count = 4;
    for (int k = 1; k <= lines; k++) {
        doc += std::to_string(k) + ": " + line(w, count) + "\n";
        w = w + 3;
        if (w > 32)
            w = w - 32;
        count = count + 1;
        if (count > 12)
            count = 4;
    }
    return doc;
}

int main()
{
    const int lines = 300, rounds = 2000;
    int total = 0;
    std::string doc;
    int w = 1;
    for (int k = 0; k < rounds; k++) {
        doc = document(lines, w);
        total = total + (int)doc.size();
        if (total >= 1000000)
            total = total - 1000000;
        w = w + 1;
        if (w > 32)
            w = 1;
    }
    std::printf("length = %d\n", (int)doc.size());
    std::printf("total = %d\n", total);
    std::printf("start = %s\n", doc.substr(0, 40).c_str());
    std::printf("end = %s\n", doc.substr(doc.size() - 41, 40).c_str());
    return 0;
}
