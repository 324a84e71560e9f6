# wordfreq: a table keyed by strings; the words come from two small
# multiplicative generators (exact in single precision: every product < 2^24)
use strict;
use warnings;

my @SYLLABLES = ("ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
                 "ve", "xa", "yo", "zu", "be", "do", "fi", "gu",
                 "ha", "je", "ko", "li", "ma", "ne", "po", "qu",
                 "re", "sa", "ti", "un", "vo", "wa", "ex", "ze");

sub run {
    my ($n) = @_;
    my %counts;
    my $distinct = 0;
    my ($x, $y) = (1, 2);
    my $i = 0;
    while ($i < $n) {
        $x = ($x * 171) % 30269;
        $y = ($y * 172) % 30307;
        my $word = $SYLLABLES[$x % 32] . $SYLLABLES[$y % 32];
        if ($y % 3 == 0) {
            $word = $word . $SYLLABLES[($x + $y) % 32];
        }
        my $c = $counts{$word};
        if (!defined $c) {
            $counts{$word} = 1;
            $distinct = $distinct + 1;
        } else {
            $counts{$word} = $c + 1;
        }
        $i = $i + 1;
    }
    return (\%counts, $distinct);
}

sub report {
    my ($counts, $distinct) = @_;
    # walk the possible words in a fixed order so that no language's hash order shows
    my ($found, $best, $bestcount, $weighted) = (0, "", 0, 0);
    my $a = 0;
    while ($a < 32) {
        my $b = 0;
        while ($b < 32) {
            my $w = $SYLLABLES[$a] . $SYLLABLES[$b];
            my $c = $counts->{$w};
            if (defined $c) {
                $found = $found + 1;
                $weighted = $weighted + $c * ($a + 1);
                $weighted = $weighted - 1000000 if $weighted >= 1000000;
                if ($c > $bestcount) {
                    $bestcount = $c;
                    $best = $w;
                }
            }
            $b = $b + 1;
        }
        $a = $a + 1;
    }
    print "distinct words = $distinct\n";
    print "two-syllable words = $found\n";
    print "most frequent = $best $bestcount\n";
    print "weighted = $weighted\n";
}

my ($counts, $distinct) = run(800000);
report($counts, $distinct);
print "kakaka = $counts->{kakaka}\n";
print "unreli = $counts->{unreli}\n";
