# join: text built from many small strings with . in loops: lines of words,
# each joined to the one before, and documents of numbered lines, each line
# joined to the growing document by a chain of .
use strict;
use warnings;

my @WORDS = ("alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
             "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
             "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
             "yankee", "zulu", "one", "two", "three", "four", "five", "six");

# $count words, from the $w-th of the list on in steps of 5 (wrapping round)
sub line {
    my ($w, $count) = @_;
    my $s = $WORDS[$w - 1];
    my $i = 1;
    while ($i < $count) {
        $w = $w + 5;
        $w = $w - 32 if $w > 32;
        $s = $s . " " . $WORDS[$w - 1];
        $i = $i + 1;
    }
    return $s . ".";
}

# $lines numbered lines, the first starting at the $w-th word
sub document {
    my ($lines, $w) = @_;
    my $doc = "";
    my $count = 4;
    my $k = 1;
    while ($k <= $lines) {
        $doc = $doc . $k . ": " . line($w, $count) . "\n";
        $w = $w + 3;
        $w = $w - 32 if $w > 32;
        $count = $count + 1;
        $count = 4 if $count > 12;
        $k = $k + 1;
    }
    return $doc;
}

sub main {
    my ($lines, $rounds) = @_;
    my $total = 0;
    my $doc = "";
    my $w = 1;
    my $k = 0;
    while ($k < $rounds) {
        $doc = document($lines, $w);
        $total = $total + length($doc);
        $total = $total - 1000000 if $total >= 1000000;
        $w = $w + 1;
        $w = 1 if $w > 32;
        $k = $k + 1;
    }
    print "length = " . length($doc) . "\n";
    print "total = $total\n";
    print "start = " . substr($doc, 0, 40) . "\n";
    print "end = " . substr($doc, length($doc) - 41, 40) . "\n";
}

main(300, 2000);
