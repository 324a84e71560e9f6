# fannkuch: fannkuch-redux, counting pancake flips over all permutations
use strict;
use warnings;

sub fannkuch {
    my ($n) = @_;
    my (@perm1, @perm, @count);
    my $i = 0;
    while ($i < $n) {
        $perm1[$i] = $i;
        $perm[$i] = 0;
        $count[$i] = 0;
        $i = $i + 1;
    }
    my ($maxflips, $checksum, $sign) = (0, 0, 1);
    my $r = $n;
    my $done = 0;
    while (!$done) {
        while ($r != 1) {
            $count[$r - 1] = $r;
            $r = $r - 1;
        }
        $i = 0;
        while ($i < $n) {
            $perm[$i] = $perm1[$i];
            $i = $i + 1;
        }
        my $flips = 0;
        my $k = $perm[0];
        while ($k != 0) {
            $i = 0;
            my $j = $k;
            while ($i < $j) {
                my $t = $perm[$i];
                $perm[$i] = $perm[$j];
                $perm[$j] = $t;
                $i = $i + 1;
                $j = $j - 1;
            }
            $flips = $flips + 1;
            $k = $perm[0];
        }
        $maxflips = $flips if $flips > $maxflips;
        $checksum = $checksum + $sign * $flips;
        $sign = -$sign;
        # next permutation: rotate the first r + 1 elements until a counter is left
        my $more = 1;
        while ($more) {
            if ($r == $n) {
                $done = 1;
                $more = 0;
            } else {
                my $perm0 = $perm1[0];
                $i = 0;
                while ($i < $r) {
                    $perm1[$i] = $perm1[$i + 1];
                    $i = $i + 1;
                }
                $perm1[$r] = $perm0;
                $count[$r] = $count[$r] - 1;
                if ($count[$r] > 0) {
                    $more = 0;
                } else {
                    $r = $r + 1;
                }
            }
        }
    }
    return ($checksum, $maxflips);
}

my ($checksum, $maxflips) = fannkuch(9);
print "$checksum\n";
print "Pfannkuchen(9) = $maxflips\n";
