# bintrees: allocation and collection of many small tables (binary-trees);
# an inner node holds its two children, a leaf is an empty table, and the
# walk passes the depth down so that no missing child is ever read
use strict;
use warnings;

sub make {
    my ($depth) = @_;
    return [] if $depth == 0;
    return [make($depth - 1), make($depth - 1)];
}

sub check {
    my ($tree, $depth) = @_;
    return 1 if $depth == 0;
    return 1 + check($tree->[0], $depth - 1) + check($tree->[1], $depth - 1);
}

sub power2 {
    my ($n) = @_;
    my $p = 1;
    while ($n > 0) {
        $p = $p + $p;
        $n = $n - 1;
    }
    return $p;
}

sub run {
    my ($maxdepth) = @_;
    my $mindepth = 4;
    my $stretch = $maxdepth + 1;
    print "stretch tree of depth $stretch check: " . check(make($stretch), $stretch) . "\n";
    my $longlived = make($maxdepth);
    my $depth = $mindepth;
    while ($depth <= $maxdepth) {
        my $iterations = power2($maxdepth - $depth + $mindepth);
        my $total = 0;
        my $i = 0;
        while ($i < $iterations) {
            $total = $total + check(make($depth), $depth);
            $i = $i + 1;
        }
        print "$iterations trees of depth $depth check: $total\n";
        $depth = $depth + 2;
    }
    print "long lived tree of depth $maxdepth check: " . check($longlived, $maxdepth) . "\n";
}

run(13);
