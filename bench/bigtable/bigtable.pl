# bigtable: a hash of 500000 entries built, read back and dropped, five
# times over. The keys are spread over a million (k = k + 7919 mod 1000003).
# Only one hash is live at a time: peak memory shows whether the dropped ones
# are reclaimed in time.
use strict;
use warnings;

# $n entries from the key $start on: the i-th key holds i
sub build {
    my ($n, $start) = @_;
    my %t;
    my $key = $start;
    my $i = 1;
    while ($i <= $n) {
        $t{$key} = $i;
        $key = $key + 7919;
        $key = $key - 1000003 if $key >= 1000003;
        $i = $i + 1;
    }
    return \%t;
}

# reads the entries back in the same order: the number that do not hold what
# was stored, and the sum of them all, kept below 1000000
sub check {
    my ($t, $n, $start) = @_;
    my ($wrong, $sum) = (0, 0);
    my $key = $start;
    my $i = 1;
    while ($i <= $n) {
        my $v = $t->{$key};
        $wrong = $wrong + 1 if $v != $i;
        $sum = $sum + $v;
        $sum = $sum - 1000000 if $sum >= 1000000;
        $key = $key + 7919;
        $key = $key - 1000003 if $key >= 1000003;
        $i = $i + 1;
    }
    return ($wrong, $sum);
}

sub main {
    my ($n, $rounds) = @_;
    my ($wrong, $total) = (0, 0);
    my $r = 1;
    while ($r <= $rounds) {
        my $t = build($n, $r * 1000);
        my ($w, $sum) = check($t, $n, $r * 1000);
        $wrong = $wrong + $w;
        $total = $total + $sum;
        $t = undef;
        $r = $r + 1;
    }
    print "entries = " . ($n * $rounds) . "\n";
    print "wrong = $wrong\n";
    print "total = $total\n";
}

main(500000, 5);
