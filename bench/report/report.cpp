// report: text laid out with formatted output: pages of 40 table rows, each
// row a formatted line (names padded left and right, numbers in fields of
// fixed width, in hexadecimal and with leading zeros) with a bar of stars
// repeated to the row's quantity, between rules and page footers of
// repeated characters; each page is one string built line by line (native
// reference: snprintf into a buffer, appended).
#include <cstdio>
#include <string>

static const char *const NAMES[16] = {"bolt", "nut", "washer", "screw", "rivet", "pin",
                                      "hinge", "spring", "clamp", "bracket", "gear", "shaft",
                                      "bearing", "valve", "gasket", "seal"};

static std::string format_header()
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-10s|%8s|%6s|%7s| %s", "item", "code", "qty", "cents", "stock");
    return buf;
}

static const std::string HEADER = format_header();
static const std::string RULE(HEADER.size(), '=');

// the rows come from a generator, x = x * 171 mod 30269 (products below
// 2^24); returns the page and leaves the generator's state in x
static std::string page(int number, int &x)
{
    std::string text = HEADER + "\n" + RULE + "\n";
    char buf[256];
    for (int row = 0; row < 40; row++) {
        x = (x * 171) % 30269;
        int qty = x % 37;
        std::snprintf(buf, sizeof buf, "%-10s|%08x|%6d|%7d| %s", NAMES[x % 16], x * 97 + row, qty,
                      (x * 7) % 99991, std::string(qty, '*').c_str());
        text += buf;
        text += "\n";
    }
    std::string dashes(12, '-');
    std::snprintf(buf, sizeof buf, "%s page %4d %s", dashes.c_str(), number, dashes.c_str());
    std::string footer = buf;
    std::snprintf(buf, sizeof buf, "%41s", footer.c_str());
    text += RULE + "\n" + buf + "\n";
    return text;
}

int main()
{
    const int pages = 36000;
    int x = 1;
    int total = 0;
    std::string first, last;
    for (int p = 1; p <= pages; p++) {
        std::string text = page(p, x);
        total = total + (int)text.size();
        if (total >= 1000000)
            total = total - 1000000;
        if (p == 1)
            first = text;
        last = text;
    }
    std::printf("pages = %d\n", pages);
    std::printf("characters, modulo a million = %d\n", total);
    std::printf("%s\n", first.substr(0, first.size() - 1).c_str());
    std::printf("%s\n", last.substr(last.size() - 200, 199).c_str());
    return 0;
}
