# report: text laid out with formatted output: pages of 40 table rows, each
# row a formatted line (names padded left and right, numbers in fields of
# fixed width, in hexadecimal and with leading zeros) with a bar of stars
# repeated to the row's quantity, between rules and page footers of
# repeated characters; each page is one string built line by line with ".".
use strict;
use warnings;

my @NAMES = ("bolt", "nut", "washer", "screw", "rivet", "pin", "hinge", "spring",
             "clamp", "bracket", "gear", "shaft", "bearing", "valve", "gasket", "seal");

my $HEADER = sprintf("%-10s|%8s|%6s|%7s| %s", "item", "code", "qty", "cents", "stock");
my $RULE = "=" x length($HEADER);

# the rows come from a generator, x = x * 171 mod 30269 (products below
# 2^24); returns the page and the generator's state
sub page {
    my ($number, $x) = @_;
    my $text = $HEADER . "\n" . $RULE . "\n";
    my $row = 0;
    while ($row < 40) {
        $x = ($x * 171) % 30269;
        my $qty = $x % 37;
        my $line = sprintf("%-10s|%08x|%6d|%7d| %s", $NAMES[$x % 16], $x * 97 + $row,
                           $qty, ($x * 7) % 99991, "*" x $qty);
        $text = $text . $line . "\n";
        $row = $row + 1;
    }
    my $footer = sprintf("%s page %4d %s", "-" x 12, $number, "-" x 12);
    $text = $text . $RULE . "\n" . sprintf("%41s", $footer) . "\n";
    return ($text, $x);
}

sub main {
    my ($pages) = @_;
    my $x = 1;
    my $total = 0;
    my ($first, $last) = ("", "");
    my $p = 1;
    while ($p <= $pages) {
        my $text;
        ($text, $x) = page($p, $x);
        $total = $total + length($text);
        $total = $total - 1000000 if $total >= 1000000;
        $first = $text if $p == 1;
        $last = $text;
        $p = $p + 1;
    }
    print "pages = $pages\n";
    print "characters, modulo a million = $total\n";
    print substr($first, 0, length($first) - 1) . "\n";
    print substr($last, length($last) - 200, 199) . "\n";
}

main(36000);
