# matmul: repeated products of square matrices stored as arrays of rows
# (arrays of arrays), with the classic three nested loops. Entries are small
# whole numbers and each product is brought back below 10 with a remainder.
# Rows and columns are numbered from 1, as the Kel version's table keys: the
# arrays have an unused item 0.
use strict;
use warnings;

# x = x * 171 mod 30269
my $seed = 1;

sub draw {
    my ($n) = @_;
    $seed = ($seed * 171) % 30269;
    return $seed % $n;
}

sub random_matrix {
    my ($n) = @_;
    my @m = (undef);
    my $i = 1;
    while ($i <= $n) {
        my @row = (0);
        my $j = 1;
        while ($j <= $n) {
            $row[$j] = draw(10);
            $j = $j + 1;
        }
        $m[$i] = \@row;
        $i = $i + 1;
    }
    return \@m;
}

sub multiply {
    my ($a, $b, $n) = @_;
    my @c = (undef);
    my $i = 1;
    while ($i <= $n) {
        my $ai = $a->[$i];
        my @ci = (0);
        my $j = 1;
        while ($j <= $n) {
            my $s = 0;
            my $k = 1;
            while ($k <= $n) {
                $s = $s + $ai->[$k] * $b->[$k][$j];
                $k = $k + 1;
            }
            $ci[$j] = $s;
            $j = $j + 1;
        }
        $c[$i] = \@ci;
        $i = $i + 1;
    }
    return \@c;
}

# every entry replaced by its remainder modulo 10; returns the sum of the
# entries before the reduction, kept below 1000000
sub reduce {
    my ($m, $n) = @_;
    my $sum = 0;
    my $i = 1;
    while ($i <= $n) {
        my $row = $m->[$i];
        my $j = 1;
        while ($j <= $n) {
            $sum = $sum + $row->[$j];
            $sum = $sum - 1000000 if $sum >= 1000000;
            $row->[$j] = $row->[$j] % 10;
            $j = $j + 1;
        }
        $i = $i + 1;
    }
    return $sum;
}

sub main {
    my ($n, $rounds) = @_;
    my $a = random_matrix($n);
    my $b = random_matrix($n);
    my $k = 1;
    while ($k <= $rounds) {
        $a = multiply($a, $b, $n);
        print "product $k: sum = " . reduce($a, $n) . ", corner = $a->[1][1] $a->[$n][$n]\n";
        $k = $k + 1;
    }
    my $trace = 0;
    my $i = 1;
    while ($i <= $n) {
        $trace = $trace + $a->[$i][$i];
        $i = $i + 1;
    }
    print "trace = $trace\n";
}

main(100, 14);
