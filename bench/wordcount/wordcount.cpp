// wordcount: the words of a generated text counted line by line: each line
// split at spaces with a plain search (find) and substrings, a trailing
// comma or full stop cut off, the word lowered and counted in a hash map;
// then the ten most frequent words, ties in byte order (native reference).
// The text is counted four times over, as four files of the same text would be.
#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

static const char *const SYLLABLES[25] = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "ve",
                                          "xa", "yo", "zu", "be", "do", "fi", "gu", "ha", "je",
                                          "ko", "li", "ma", "ne", "po", "qu", "re"};

// 600 words of two or three syllables, all different
static std::vector<std::string> vocabulary()
{
    std::vector<std::string> words(600);
    for (int i = 0; i < 600; i++) {
        std::string w = std::string(SYLLABLES[i % 25]) + SYLLABLES[i / 25];
        if (i % 7 == 3)
            w += SYLLABLES[(i * 3) % 25];
        words[i] = w;
    }
    return words;
}

// n lines of 5 to 13 words from two generators (products below 2^24); a
// word's place in the vocabulary is the product of two draws divided by 600,
// so the first words are the most frequent. Lines start with a capital and
// end with a full stop; some words take a comma, some gaps are two spaces
// wide.
static std::vector<std::string> text(int n)
{
    std::vector<std::string> words = vocabulary();
    std::vector<std::string> lines(n);
    int x = 1, y = 2;
    for (int k = 0; k < n; k++) {
        x = (x * 171) % 30269;
        int count = 5 + x % 9;
        std::string line;
        for (int i = 0; i < count; i++) {
            x = (x * 171) % 30269;
            y = (y * 172) % 30307;
            const std::string &w = words[(x % 600) * (y % 600) / 600];
            if (i == 0) {
                line = w;
                line[0] = char(std::toupper((unsigned char)line[0]));
            } else {
                if (x % 13 == 0)
                    line += ' ';
                line += ' ';
                line += w;
            }
            if (i == count - 1)
                line += '.';
            else if (y % 11 == 0)
                line += ',';
        }
        lines[k] = line;
    }
    return lines;
}

struct Counted {
    std::unordered_map<std::string, int> counts;
    std::vector<std::string> order; // the words in the order they first came
    int total = 0;
};

static void count_words(const std::vector<std::string> &lines, Counted &out)
{
    for (const std::string &line : lines) {
        size_t length = line.size();
        size_t pos = 0;
        while (pos < length) {
            size_t stop = line.find(' ', pos);
            if (stop == std::string::npos)
                stop = length;
            if (stop > pos) {
                std::string w = line.substr(pos, stop - pos);
                char last = w.back();
                if (last == ',' || last == '.')
                    w.pop_back();
                for (char &ch : w)
                    ch = char(std::tolower((unsigned char)ch));
                auto found = out.counts.find(w);
                if (found == out.counts.end()) {
                    out.counts.emplace(w, 1);
                    out.order.push_back(w);
                } else {
                    found->second++;
                }
                out.total++;
            }
            pos = stop + 1;
        }
    }
}

// the ten most frequent words, each found by a scan of the words in the
// order they first came
static void report(const Counted &c, int total, int n)
{
    std::printf("lines = %d\n", n);
    std::printf("words in all passes = %d\n", total);
    std::printf("distinct = %d\n", (int)c.order.size());
    std::unordered_set<std::string> taken;
    for (int rank = 1; rank <= 10; rank++) {
        const std::string *best = nullptr;
        int bestcount = 0;
        for (const std::string &w : c.order) {
            int count = c.counts.at(w);
            if (!taken.count(w) && (count > bestcount || (count == bestcount && w < *best))) {
                best = &w;
                bestcount = count;
            }
        }
        taken.insert(*best);
        std::printf("%d. %s %d\n", rank, best->c_str(), bestcount);
    }
}

int main()
{
    const int n = 50000, passes = 4;
    std::vector<std::string> lines = text(n);
    Counted last;
    int words = 0;
    for (int p = 0; p < passes; p++) {
        last = Counted();
        count_words(lines, last);
        words += last.total;
    }
    std::printf("passes = %d\n", passes);
    report(last, words, n);
    return 0;
}
