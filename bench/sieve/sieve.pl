# sieve: a table used as an array (sieve of Eratosthenes, repeated)
use strict;
use warnings;

sub sieve {
    my ($n) = @_;
    my @flags = (0) x ($n + 1);
    my $i = 2;
    while ($i <= $n) {
        $flags[$i] = 1;
        $i = $i + 1;
    }
    $i = 2;
    while ($i * $i <= $n) {
        if ($flags[$i] == 1) {
            my $j = $i * $i;
            while ($j <= $n) {
                $flags[$j] = 0;
                $j = $j + $i;
            }
        }
        $i = $i + 1;
    }
    my ($count, $last) = (0, 0);
    $i = 2;
    while ($i <= $n) {
        if ($flags[$i] == 1) {
            $count = $count + 1;
            $last = $i;
        }
        $i = $i + 1;
    }
    return ($count, $last);
}

my ($count, $last);
my $k = 0;
while ($k < 3) {
    ($count, $last) = sieve(500000);
    $k = $k + 1;
}
print "primes = $count\n";
print "largest = $last\n";
