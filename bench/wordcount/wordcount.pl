# wordcount: the words of a generated text counted line by line: each line
# split at spaces with a plain search (index) and substrings, a trailing
# comma or full stop cut off, the word lowered and counted in a hash; then
# the ten most frequent words, ties in byte order. The text is counted four
# times over, as four files of the same text would be.
use strict;
use warnings;

my @SYLLABLES = ("ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "ve", "xa",
                 "yo", "zu", "be", "do", "fi", "gu", "ha", "je", "ko", "li",
                 "ma", "ne", "po", "qu", "re");

# 600 words of two or three syllables, all different
sub vocabulary {
    my @words;
    my $i = 0;
    while ($i < 600) {
        my $w = $SYLLABLES[$i % 25] . $SYLLABLES[int($i / 25)];
        if ($i % 7 == 3) {
            $w = $w . $SYLLABLES[($i * 3) % 25];
        }
        $words[$i] = $w;
        $i = $i + 1;
    }
    return \@words;
}

# n lines of 5 to 13 words from two generators (products below 2^24); a
# word's place in the vocabulary is the product of two draws divided by 600,
# so the first words are the most frequent. Lines start with a capital and
# end with a full stop; some words take a comma, some gaps are two spaces
# wide.
sub text {
    my ($n) = @_;
    my $words = vocabulary();
    my @lines;
    my ($x, $y) = (1, 2);
    my $k = 0;
    while ($k < $n) {
        $x = ($x * 171) % 30269;
        my $count = 5 + $x % 9;
        my $line = "";
        my $i = 0;
        while ($i < $count) {
            $x = ($x * 171) % 30269;
            $y = ($y * 172) % 30307;
            my $w = $words->[int(($x % 600) * ($y % 600) / 600)];
            if ($i == 0) {
                $line = uc(substr($w, 0, 1)) . substr($w, 1);
            } else {
                $line = $line . " " if $x % 13 == 0;
                $line = $line . " " . $w;
            }
            if ($i == $count - 1) {
                $line = $line . ".";
            } elsif ($y % 11 == 0) {
                $line = $line . ",";
            }
            $i = $i + 1;
        }
        $lines[$k] = $line;
        $k = $k + 1;
    }
    return \@lines;
}

# returns the counts, the words in the order they first came and the number
# of words read
sub count_words {
    my ($lines, $n) = @_;
    my %counts;
    my @order;
    my $total = 0;
    my $k = 0;
    while ($k < $n) {
        my $line = $lines->[$k];
        my $length = length($line);
        my $pos = 0;
        while ($pos < $length) {
            my $stop = index($line, " ", $pos);
            $stop = $length if $stop < 0;
            if ($stop > $pos) {
                my $w = substr($line, $pos, $stop - $pos);
                my $size = length($w);
                my $last = substr($w, $size - 1);
                if ($last eq "," || $last eq ".") {
                    $w = substr($w, 0, $size - 1);
                }
                $w = lc($w);
                my $c = $counts{$w};
                if (defined $c) {
                    $counts{$w} = $c + 1;
                } else {
                    $counts{$w} = 1;
                    push @order, $w;
                }
                $total = $total + 1;
            }
            $pos = $stop + 1;
        }
        $k = $k + 1;
    }
    return (\%counts, \@order, $total);
}

# the ten most frequent words, each found by a scan of the words in the
# order they first came
sub report {
    my ($counts, $order, $total, $n) = @_;
    print "lines = $n\n";
    print "words in all passes = $total\n";
    print "distinct = " . scalar(@$order) . "\n";
    my %taken;
    my $rank = 1;
    while ($rank <= 10) {
        my ($best, $bestcount) = (undef, 0);
        my $i = 0;
        while ($i < @$order) {
            my $w = $order->[$i];
            my $c = $counts->{$w};
            if (!$taken{$w} && ($c > $bestcount || ($c == $bestcount && $w lt $best))) {
                $best = $w;
                $bestcount = $c;
            }
            $i = $i + 1;
        }
        $taken{$best} = 1;
        print "$rank. $best $bestcount\n";
        $rank = $rank + 1;
    }
}

sub main {
    my ($n, $passes) = @_;
    my $lines = text($n);
    my ($counts, $order, $total);
    my $words = 0;
    my $p = 0;
    while ($p < $passes) {
        ($counts, $order, $total) = count_words($lines, $n);
        $words = $words + $total;
        $p = $p + 1;
    }
    print "passes = $passes\n";
    report($counts, $order, $words, $n);
}

main(50000, 4);
