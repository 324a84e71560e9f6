// wordfreq: a table keyed by strings; the words come from two small
// multiplicative generators (native reference)
#include <cstdio>
#include <string>
#include <unordered_map>

static const char *const SYLLABLES[32] = {
    "ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
    "ve", "xa", "yo", "zu", "be", "do", "fi", "gu",
    "ha", "je", "ko", "li", "ma", "ne", "po", "qu",
    "re", "sa", "ti", "un", "vo", "wa", "ex", "ze"};

typedef std::unordered_map<std::string, int> Counts;

static int run(int n, Counts &counts)
{
    int distinct = 0;
    int x = 1, y = 2;
    for (int i = 0; i < n; i++) {
        // Both moduli are prime and the seeds nonzero, so neither generator can reach 0 and stick
        // there; the products stay below 5.3 million, inside int.
        x = (x * 171) % 30269;
        y = (y * 172) % 30307;
        // On the first pass x = 171 and y = 344 pick indexes 11 and 24, giving "zure"; 344 % 3 is
        // 2, so no third syllable follows.
        std::string word = std::string(SYLLABLES[x % 32]) + SYLLABLES[y % 32];
        if (y % 3 == 0)
            word = word + SYLLABLES[(x + y) % 32];
        auto it = counts.find(word);
        if (it == counts.end()) {
            counts.emplace(word, 1);
            distinct = distinct + 1;
        } else {
            it->second = it->second + 1;
        }
    }
    return distinct;
}

// Three-syllable words count toward distinct but are not looked up here, so found can be smaller.
static void report(const Counts &counts, int distinct)
{
    // walk the possible words in a fixed order so that no hash order shows
    int found = 0, bestcount = 0, weighted = 0;
    std::string best;
    for (int a = 0; a < 32; a++) {
        for (int b = 0; b < 32; b++) {
            std::string w = std::string(SYLLABLES[a]) + SYLLABLES[b];
            auto it = counts.find(w);
            if (it != counts.end()) {
                int c = it->second;
                found = found + 1;
                weighted = weighted + c * (a + 1);
                // One subtraction brings the sum back below 1000000 only while c * (a + 1) is at
                // most 1000000.
                if (weighted >= 1000000)
                    weighted = weighted - 1000000;
                // The strict comparison keeps the earliest word in table order when counts tie.
                if (c > bestcount) {
                    bestcount = c;
                    best = w;
                }
            }
        }
    }
    std::printf("distinct words = %d\n", distinct);
    std::printf("two-syllable words = %d\n", found);
    std::printf("most frequent = %s %d\n", best.c_str(), bestcount);
    std::printf("weighted = %d\n", weighted);
}

int main()
{
    Counts counts;
    int distinct = run(800000, counts);
    report(counts, distinct);
    // at throws std::out_of_range for an absent key, so run must have produced both words.
    std::printf("kakaka = %d\n", counts.at("kakaka"));
    std::printf("unreli = %d\n", counts.at("unreli"));
    return 0;
}
